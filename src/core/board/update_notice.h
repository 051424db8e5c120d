// The notice that the desktop program is updating itself.
#pragma once

#include <optional>
#include <string>

#include <boost/json/object.hpp>

#include "core/base/date_time.h"
#include "core/base/json_readers.h"
#include "util/json_write.h"

namespace marrowgate {

struct UpdateNotice {
  std::string id;
  std::string started;
  std::string backBy;
  JsonMap extra;

  static std::optional<UpdateNotice> fromJson(const JsonMap& map);
  void write(util::JsonTextWriter& writer) const;
  boost::json::object toJson() const;

  // In force for 15 minutes after it started (and before, for a start ahead).
  bool isInForce(const DateTime& now) const;
  // "Marrowgate is updating and will be back in about {m} minutes (by {clock})."
  std::string describe(const DateTime& now) const;
  // The back-by time on the clock, or "a few minutes".
  std::string backByClock() const;
};

}  // namespace marrowgate
