/*
 * Turns a session record of the board's JSON into a Session and back. Reading sorts the map into a
 * fixed array of known places plus a remainder; the remainder stays in extra and is written out
 * ahead of the named fields, so keys outside the list survive a load and a save. A key added to
 * the list needs its line in both fromJson and write.
 */
#include "core/board/session.h"

#include "util/text.h"

namespace marrowgate {

namespace {

// A session's keys, read in one pass.
constexpr auto kSessionKeyNames =
    std::to_array<std::string_view>({"id", "project", "name", "registered", "seen", "state", "live_check", "slots",
                                     "wakes_held_since", "waits_in_terminal", "waits_in_terminal_since"});
// The places are looked up by name at compile time, so reordering the list moves them along.
constexpr std::size_t kId = placeOf(kSessionKeyNames, "id");
constexpr std::size_t kProject = placeOf(kSessionKeyNames, "project");
constexpr std::size_t kName = placeOf(kSessionKeyNames, "name");
constexpr std::size_t kRegistered = placeOf(kSessionKeyNames, "registered");
constexpr std::size_t kSeen = placeOf(kSessionKeyNames, "seen");
constexpr std::size_t kState = placeOf(kSessionKeyNames, "state");
constexpr std::size_t kLiveCheck = placeOf(kSessionKeyNames, "live_check");
constexpr std::size_t kSlots = placeOf(kSessionKeyNames, "slots");
constexpr std::size_t kWakesHeldSince = placeOf(kSessionKeyNames, "wakes_held_since");
constexpr std::size_t kWaitsInTerminal = placeOf(kSessionKeyNames, "waits_in_terminal");
constexpr std::size_t kWaitsInTerminalSince = placeOf(kSessionKeyNames, "waits_in_terminal_since");

}  // namespace

std::optional<Session> Session::fromJson(const JsonMap& map) {
  RecordMembers<kSessionKeyNames.size()> members = readMembers(map, kSessionKeyNames);
  const auto& at = members.known;
  auto id = readString(at[kId]);
  if (!id || id->empty()) return std::nullopt;
  Session session;
  session.id = *id;
  session.project = readString(at[kProject]).value_or("");
  session.name = readString(at[kName]).value_or("");
  session.registered = readString(at[kRegistered]).value_or("");
  session.seen = readString(at[kSeen]).value_or("");
  // A missing state, or one other than "gone", reads as still here, and write then puts "active".
  session.hasLeft = readString(at[kState]) == "gone";
  if (auto check = readMap(at[kLiveCheck])) session.liveCheck = LiveCheck::fromJson(*check);
  session.slots = readInt(at[kSlots]);
  // These stay empty when absent instead of turning into "", so write can leave them out again.
  session.wakesHeldSince = readString(at[kWakesHeldSince]);
  session.waitsInTerminal = readString(at[kWaitsInTerminal]);
  session.waitsInTerminalSince = readString(at[kWaitsInTerminalSince]);
  session.extra = std::move(members.extra);
  return session;
}

void Session::write(util::JsonTextWriter& w) const {
  w.beginObject();
  w.members(extra);
  w.field("id", id);
  w.field("project", project);
  w.field("name", name);
  w.field("registered", registered);
  w.field("seen", seen);
  w.field("state", hasLeft ? "gone" : "active");
  if (liveCheck) {
    w.key("live_check");
    liveCheck->write(w);
  }
  if (slots) {
    w.key("slots");
    w.integer(*slots);
  }
  if (wakesHeldSince) w.field("wakes_held_since", *wakesHeldSince);
  if (waitsInTerminal) w.field("waits_in_terminal", *waitsInTerminal);
  if (waitsInTerminalSince) w.field("waits_in_terminal_since", *waitsInTerminalSince);
  w.endObject();
}

boost::json::object Session::toJson() const { return util::objectOf(*this); }

std::string terminalWaitText(std::string_view said) {
  // The calls run from the inside out: bytes are repaired before anything looks at characters, and
  // outer blanks go before the cut, so they use up none of the 200.
  return std::string(
      util::firstCharacters(util::trim(util::collapseWhiteSpace(util::replaceMalformedUtf8(said))), 200));
}

}  // namespace marrowgate
