// The process environment as a map, and the places the user's files live.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marrowgate::platform {

using Environment = std::map<std::string, std::string, std::less<>>;

Environment processEnvironment();

// The value of a variable that is set and not empty.
std::optional<std::string> nonEmptyVariable(const Environment& environment, std::string_view name);

// The user's own folder: USERPROFILE when set and not empty, else HOME.
std::optional<std::string> userFolder(const Environment& environment);

// Where a user's programs, their data and their shortcuts go, by the
// system's conventions. The product's own names are added by its callers.
struct UserPlaces {
  std::string profile;          // the user folder, or the empty text
  std::string localData;        // per-machine application data
  std::string roamingData;      // application settings that follow the user
  std::string cache;            // data an application can make again
  std::string startMenuFolder;  // the entries that start programs by hand
  std::string startupFolder;    // the entries that start programs at log-in
};

UserPlaces userPlacesOf(const Environment& environment);

// Where the system's conventions put an installed app of that name for the
// user: its folder, the files of its two shortcuts, where its uninstall
// entry is kept, and the folders of its own data.
struct AppConventions {
  std::string folder;
  std::string startMenuShortcut;
  std::string startupShortcut;
  std::string uninstallEntry;
  std::vector<std::string> dataFolders;
};
AppConventions appConventionsOf(const UserPlaces& user, std::string_view name);

// Whether programs started from this environment can open windows: a
// desktop session, not a machine reached only through a terminal.
bool hasDesktop(const Environment& environment);

}  // namespace marrowgate::platform
