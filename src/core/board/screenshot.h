// A screenshot the user sent to a session.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "core/base/json_readers.h"
#include "util/json_write.h"

namespace marrowgate {

struct Screenshot {
  std::string id;
  std::string session;
  std::string file;  // shots/{name}.png, relative to the board file's folder
  std::string windowTitle;
  std::string note;
  std::string taken;
  std::optional<std::string> delivered;
  JsonMap extra;

  // Only a file of this form is ever opened on disk.
  static bool isSafeFile(std::string_view file);
  static std::optional<Screenshot> fromJson(const JsonMap& map);
  void write(util::JsonTextWriter& writer) const;
  boost::json::object toJson() const;
};

}  // namespace marrowgate
