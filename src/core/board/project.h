// A project: the folder of work that sessions belong to.
#pragma once

#include <optional>
#include <string>

#include <boost/json/object.hpp>

#include "core/base/json_readers.h"
#include "util/json_write.h"

namespace marrowgate {

struct Project {
  std::string id;    // the slug of the name as first registered
  std::string name;  // the name as first registered
  std::optional<std::string> checkout;
  std::optional<std::string> color;
  JsonMap extra;

  // Nothing for a record without a non-empty string id.
  static std::optional<Project> fromJson(const JsonMap& map);
  void write(util::JsonTextWriter& writer) const;
  boost::json::object toJson() const;
};

}  // namespace marrowgate
