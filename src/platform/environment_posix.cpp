#include "platform/environment.h"

#include "platform/paths.h"

extern char** environ;

namespace marrowgate::platform {

Environment processEnvironment() {
  Environment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::size_t equals = text.find('=');
    // Entries with no name before the equals sign, or with no equals sign, are skipped. Only the
    // first one splits: A=b=c gives A the value b=c.
    if (equals == std::string_view::npos || equals == 0) continue;
    // emplace keeps the first of two entries with the same name.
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

AppConventions appConventionsOf(const UserPlaces& user, std::string_view name) {
  // Linux names an app's files in lower case: desktop entries by the app's
  // own name.
  std::string lower;
  for (char c : name) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  AppConventions app;
  app.folder = joinPath(user.localData, lower, "app");
  app.startMenuShortcut = joinPath(user.startMenuFolder, lower + ".desktop");
  app.startupShortcut = joinPath(user.startupFolder, lower + ".desktop");
  app.uninstallEntry = joinPath(user.localData, lower, "uninstall.json");
  app.dataFolders = {joinPath(user.localData, lower), joinPath(user.cache, lower)};
  return app;
}

}  // namespace marrowgate::platform
