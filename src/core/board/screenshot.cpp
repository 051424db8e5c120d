#include "core/board/screenshot.h"

#include "util/text.h"

namespace marrowgate {

bool Screenshot::isSafeFile(std::string_view file) { return util::isPlainFileName(file, "shots/", 100, {".png"}); }

std::optional<Screenshot> Screenshot::fromJson(const JsonMap& map) {
  auto id = readString(member(map, "id"));
  if (!id || id->empty()) return std::nullopt;
  return Screenshot{*id,
                    readString(member(map, "session")).value_or(""),
                    readString(member(map, "file")).value_or(""),
                    readString(member(map, "window_title")).value_or(""),
                    readString(member(map, "note")).value_or(""),
                    readString(member(map, "taken")).value_or(""),
                    readString(member(map, "delivered")),
                    unknownKeys(map, {"id", "session", "file", "window_title", "note", "taken", "delivered"})};
}

boost::json::object Screenshot::toJson() const {
  boost::json::object out = extra;
  out["id"] = id;
  out["session"] = session;
  out["file"] = file;
  out["window_title"] = windowTitle;
  out["note"] = note;
  out["taken"] = taken;
  if (delivered) out["delivered"] = *delivered;
  return out;
}

}  // namespace marrowgate
