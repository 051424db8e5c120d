#include "core/board/project.h"

namespace marrowgate {

std::optional<Project> Project::fromJson(const JsonMap& map) {
  auto id = readString(member(map, "id"));
  if (!id || id->empty()) return std::nullopt;
  return Project{*id, readString(member(map, "name")).value_or(""), readString(member(map, "checkout")),
                 readString(member(map, "color")), unknownKeys(map, {"id", "name", "checkout", "color"})};
}

boost::json::object Project::toJson() const {
  boost::json::object out = extra;
  out["id"] = id;
  out["name"] = name;
  if (checkout) out["checkout"] = *checkout;
  if (color) out["color"] = *color;
  return out;
}

}  // namespace marrowgate
