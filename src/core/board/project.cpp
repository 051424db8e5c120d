/*
 * Reads a project record from JSON and writes it back, with unrecognised keys carried in extra so
 * that a rewrite does not lose them.
 */
#include "core/board/project.h"

namespace marrowgate {

std::optional<Project> Project::fromJson(const JsonMap& map) {
  auto id = readString(member(map, "id"));
  if (!id || id->empty()) return std::nullopt;
  // A key read here belongs in the unknownKeys list too, or write would repeat it from extra.
  return Project{*id, readString(member(map, "name")).value_or(""), readString(member(map, "checkout")),
                 readString(member(map, "color")), unknownKeys(map, {"id", "name", "checkout", "color"})};
}

void Project::write(util::JsonTextWriter& w) const {
  w.beginObject();
  w.members(extra);
  w.field("id", id);
  w.field("name", name);
  if (checkout) w.field("checkout", *checkout);
  if (color) w.field("color", *color);
  w.endObject();
}

boost::json::object Project::toJson() const { return util::objectOf(*this); }

}  // namespace marrowgate
