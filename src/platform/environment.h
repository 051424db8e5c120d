// The process environment as a map, and the places the user's files live.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace marrowgate::platform {

using Environment = std::map<std::string, std::string, std::less<>>;

Environment processEnvironment();

// The value of a variable that is set and not empty.
std::optional<std::string> nonEmptyVariable(const Environment& environment, std::string_view name);

// The user's own folder: USERPROFILE when set and not empty, else HOME.
std::optional<std::string> userFolder(const Environment& environment);

// Where the desktop app and its shortcuts go for the current user.
struct UserPlaces {
  std::string profile;            // the user folder, or the empty text
  std::string localData;          // per-machine application data
  std::string roamingData;        // application settings that follow the user
  std::string appFolder;          // the installed desktop app
  std::string appProgram;         // the desktop app's program file in appFolder
  std::string startMenuShortcut;  // the entry that starts the app by hand
  std::string startupShortcut;    // the entry that starts the app at log-in
  std::string uninstallEntry;     // where the uninstall entry's values are kept
};

UserPlaces userPlacesOf(const Environment& environment);

}  // namespace marrowgate::platform
