/*
 * Reads and writes the record of a running update, and works out from its two time texts whether
 * the notice still counts and what to tell the user.
 */
#include "core/board/update_notice.h"

#include <fmt/format.h>

#include "core/base/time_format.h"

namespace marrowgate {

using namespace std::chrono;

std::optional<UpdateNotice> UpdateNotice::fromJson(const JsonMap& map) {
  auto id = readString(member(map, "id"));
  if (!id || id->empty()) return std::nullopt;
  return UpdateNotice{*id, readString(member(map, "started")).value_or(""),
                      readString(member(map, "back_by")).value_or(""), unknownKeys(map, {"id", "started", "back_by"})};
}

void UpdateNotice::write(util::JsonTextWriter& w) const {
  w.beginObject();
  w.members(extra);
  w.field("id", id);
  w.field("started", started);
  w.field("back_by", backBy);
  w.endObject();
}

boost::json::object UpdateNotice::toJson() const { return util::objectOf(*this); }

// A start at 10:00:00 holds through 10:15:00; a start that does not parse is not in force.
bool UpdateNotice::isInForce(const DateTime& now) const {
  auto start = tryParseTime(started);
  return start && now.instant - start->instant <= seconds(900);
}

std::string UpdateNotice::describe(const DateTime& now) const {
  auto back = tryParseTime(backBy);
  if (!back) return "Marrowgate is updating and will be back soon.";
  // 61 seconds left give (61 + 59) / 60 = 2 minutes, and 60 give 1. A time already past gives 0 or
  // less, which falls to the "about 1 minute" sentence below.
  auto left = duration_cast<seconds>(back->instant - now.instant).count();
  // Whole minutes, rounded up.
  long long minutes = left > 0 ? (left + 59) / 60 : -((-left) / 60);
  std::string clock = formatClockTime(*back);
  if (minutes > 1)
    return fmt::format("Marrowgate is updating and will be back in about {} minutes (by {}).", minutes, clock);
  return fmt::format("Marrowgate is updating and will be back in about 1 minute (by {}).", clock);
}

std::string UpdateNotice::backByClock() const {
  auto back = tryParseTime(backBy);
  return back ? formatClockTime(*back) : "a few minutes";
}

}  // namespace marrowgate
