// Where the store lives: the home folder, the board file and every path
// derived from them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"

namespace marrowgate {

class StoreLocation {
 public:
  // The home folder is MARROWGATE_HOME when set and not empty, else
  // ".marrowgate" in the user folder, else in the current folder. The board
  // file is the given one (taken as given), else board.json in the home.
  static StoreLocation resolve(const platform::Environment& environment,
                               std::optional<std::string_view> boardFile = std::nullopt);

  const std::string& home() const { return home_; }
  const std::string& boardFile() const { return boardFile_; }

  std::string binFolder() const;
  std::string checkoutRecordFile() const;
  std::string settingsFile() const;
  std::string updatesFolder() const;
  std::string sessionsFolder() const;
  std::string launchLog() const;
  std::string wakeFolder() const;
  std::string logFile() const;

  // Folders and files that follow the board file rather than the home.
  static std::string imagesFolderOf(std::string_view boardFile);
  static std::string shotsFolderOf(std::string_view boardFile);
  // The full path of a store-relative name such as "images/a.png".
  static std::string storePathOf(std::string_view boardFile, std::string_view relative);
  // The full path of a screenshot whose record names file ("shots/a.png").
  static std::string screenshotPathOf(std::string_view boardFile, std::string_view file);

 private:
  StoreLocation(std::string home, std::string boardFile) : home_(std::move(home)), boardFile_(std::move(boardFile)) {}
  std::string home_;
  std::string boardFile_;
};

// The name under which the running desktop app holds its claim to be the
// only instance, by which the installer also tells that it runs.
inline constexpr const char* kAppInstanceName = "marrowgate";

// The installed desktop app's places in the user's places.
struct AppPlaces {
  std::string appFolder;          // the installed desktop app
  std::string appProgram;         // the desktop app's program file in appFolder
  std::string startMenuShortcut;  // the entry that starts the app by hand
  std::string startupShortcut;    // the entry that starts the app at log-in
  std::string uninstallEntry;     // where the uninstall entry's values are kept
  // The folders the window keeps its own data in (its web engine's storage
  // and cache), which go with the user's data.
  std::vector<std::string> windowDataFolders;

  static AppPlaces of(const platform::UserPlaces& user);
};

// Where the installer puts the desktop app and its shortcuts for this user.
struct InstallPlaces {
  AppPlaces user;            // the app folder, its program and shortcuts
  StoreLocation store;       // the store of the same environment
  std::string installer;     // orrin_install in the store's bin folder
  std::string skillsFolder;  // the skills shipped with the app

  static InstallPlaces resolve(const platform::Environment& environment);
};

}  // namespace marrowgate
