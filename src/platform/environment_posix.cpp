#include "platform/environment.h"

#include "platform/paths.h"

extern char** environ;

namespace marrowgate::platform {

Environment processEnvironment() {
  Environment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    environment.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return environment;
}

UserPlaces userPlacesOf(const Environment& environment) {
  UserPlaces places;
  places.profile = userFolder(environment).value_or("");
  places.localData =
      nonEmptyVariable(environment, "XDG_DATA_HOME").value_or(joinPath(places.profile, ".local", "share"));
  places.roamingData = nonEmptyVariable(environment, "XDG_CONFIG_HOME").value_or(joinPath(places.profile, ".config"));
  places.cache = nonEmptyVariable(environment, "XDG_CACHE_HOME").value_or(joinPath(places.profile, ".cache"));
  places.startMenuFolder = joinPath(places.localData, "applications");
  places.startupFolder = joinPath(places.roamingData, "autostart");
  return places;
}

bool hasDesktop(const Environment& environment) {
  return nonEmptyVariable(environment, "DISPLAY") || nonEmptyVariable(environment, "WAYLAND_DISPLAY");
}

std::string shortcutFileName(std::string_view name) { return std::string(name) + ".desktop"; }

}  // namespace marrowgate::platform
