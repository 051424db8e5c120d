#include "core/board/session.h"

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
  session.extra =
      unknownKeys(map, {"id", "project", "name", "registered", "seen", "state", "live_check", "slots"});
  return session;
}

boost::json::object Session::toJson() const {
  boost::json::object out = extra;
  out["id"] = id;
  out["project"] = project;
  out["name"] = name;
  out["registered"] = registered;
  out["seen"] = seen;
  out["state"] = hasLeft ? "gone" : "active";
  if (liveCheck) out["live_check"] = liveCheck->toJson();
  if (slots) out["slots"] = *slots;
  return out;
}

}  // namespace marrowgate
