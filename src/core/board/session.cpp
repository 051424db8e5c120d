#include "core/board/session.h"

#include "util/text.h"

namespace marrowgate {

std::optional<Session> Session::fromJson(const JsonMap& map) {
  auto id = readString(member(map, "id"));
  if (!id || id->empty()) return std::nullopt;
  Session session;
  session.id = *id;
  session.project = readString(member(map, "project")).value_or("");
  session.name = readString(member(map, "name")).value_or("");
  session.registered = readString(member(map, "registered")).value_or("");
  session.seen = readString(member(map, "seen")).value_or("");
  session.hasLeft = readString(member(map, "state")) == "gone";
  if (auto check = readMap(member(map, "live_check"))) session.liveCheck = LiveCheck::fromJson(*check);
  session.slots = readInt(member(map, "slots"));
  session.wakesHeldSince = readString(member(map, "wakes_held_since"));
  session.waitsInTerminal = readString(member(map, "waits_in_terminal"));
  session.waitsInTerminalSince = readString(member(map, "waits_in_terminal_since"));
  session.extra = unknownKeys(map, {"id", "project", "name", "registered", "seen", "state", "live_check", "slots",
                                    "wakes_held_since", "waits_in_terminal", "waits_in_terminal_since"});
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
  return std::string(
      util::firstCharacters(util::trim(util::collapseWhiteSpace(util::replaceMalformedUtf8(said))), 200));
}

}  // namespace marrowgate
