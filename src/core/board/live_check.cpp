/*
 * Turns a liveness check into JSON and back, keeping keys it does not know in extra, and words the
 * reminder that lists what a session has yet to confirm.
 */
#include "core/board/live_check.h"

#include <fmt/format.h>

#include "util/text.h"

namespace marrowgate {

// No check comes from a record without a non-empty string id; other missing texts become empty.
std::optional<LiveCheck> LiveCheck::fromJson(const JsonMap& map) {
  auto id = readString(member(map, "id"));
  if (!id || id->empty()) return std::nullopt;
  return LiveCheck{*id, readString(member(map, "asked")).value_or(""), readString(member(map, "stale_at")).value_or(""),
                   readStrings(member(map, "items")), unknownKeys(map, {"id", "asked", "stale_at", "items"})};
}

void LiveCheck::write(util::JsonTextWriter& w) const {
  w.beginObject();
  w.members(extra);
  w.field("id", id);
  w.field("asked", asked);
  w.field("stale_at", staleAt);
  w.key("items");
  w.beginArray();
  for (const auto& item : items) w.string(item);
  w.endArray();
  w.endObject();
}

boost::json::object LiveCheck::toJson() const { return util::objectOf(*this); }

std::string LiveCheckNotice::message() const {
  std::string list;
  for (const auto& item : items) {
    // Items join as "Fix login" (w1), "Ship" (w2): the comma goes in only once the list has text.
    if (!list.empty()) list += ", ";
    list += fmt::format("\"{}\" ({})", util::trim(util::collapseWhiteSpace(item.title)), item.id);
  }
  return fmt::format(
      "Marrowgate: are these still live? Confirm with confirm_live (orrin confirm --session {}), or remove the "
      "stale ones: {}.",
      session, list);
}

}  // namespace marrowgate
