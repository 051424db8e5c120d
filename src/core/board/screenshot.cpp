/*
 * Holds the JSON form of a screenshot record and the test for which file names may be opened.
 * Reading stores file as it stands, without running isSafeFile, so code that opens it has to call
 * that test first.
 */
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

void Screenshot::write(util::JsonTextWriter& w) const {
  w.beginObject();
  w.members(extra);
  w.field("id", id);
  w.field("session", session);
  w.field("file", file);
  w.field("window_title", windowTitle);
  w.field("note", note);
  w.field("taken", taken);
  // An absent delivered leaves the key out rather than writing an empty text, so the two stay
  // apart when read back.
  if (delivered) w.field("delivered", *delivered);
  w.endObject();
}

boost::json::object Screenshot::toJson() const { return util::objectOf(*this); }

}  // namespace marrowgate
