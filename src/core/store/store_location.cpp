/*
 * Works out paths from the environment and does not create or check any of them. A store location
 * is settled once by resolve and then answers by joining names to its home. Images, screenshots
 * and store-relative names are instead joined to the folder of whatever board file the caller
 * passes, so they move with a board kept elsewhere. The app's and installer's places are put
 * together from the platform's conventions and that same store location.
 */
#include "core/store/store_location.h"

#include <filesystem>
#include <system_error>

#include "platform/paths.h"
#include "platform/process.h"
#include "util/file_path.h"

namespace marrowgate {

using platform::joinPath;

StoreLocation StoreLocation::resolve(const platform::Environment& environment,
                                     std::optional<std::string_view> boardFile) {
  std::string home;
  // An empty variable counts as unset; otherwise the home would become an empty path.
  if (auto explicitHome = platform::nonEmptyVariable(environment, "MARROWGATE_HOME")) {
    home = *explicitHome;
  } else {
    std::string user;
    if (auto folder = platform::userFolder(environment)) {
      user = *folder;
    } else {
      std::error_code ec;
      user = util::textOf(std::filesystem::current_path(ec));
      // When even the current folder cannot be told, the home becomes the relative ".marrowgate",
      // whose meaning follows the process's working folder.
      if (ec) user = ".";
    }
    home = joinPath(user, ".marrowgate");
  }
  // A given board file is not joined to the home, so a relative one stays relative; the home is
  // still resolved for the log, settings and other folders.
  std::string board = boardFile ? std::string(*boardFile) : joinPath(home, "board.json");
  return StoreLocation(std::move(home), std::move(board));
}

std::string StoreLocation::binFolder() const { return joinPath(home_, "bin"); }
std::string StoreLocation::checkoutRecordFile() const { return joinPath(home_, "bin", "checkout.txt"); }
std::string StoreLocation::settingsFile() const { return joinPath(home_, "settings.json"); }
std::string StoreLocation::updatesFolder() const { return joinPath(home_, "updates"); }
std::string StoreLocation::sessionsFolder() const { return joinPath(home_, "sessions"); }
std::string StoreLocation::launchLog() const { return joinPath(home_, "launches", "x.log"); }
std::string StoreLocation::wakeFolder() const { return joinPath(home_, "wake"); }
std::string StoreLocation::logFile() const { return joinPath(home_, "marrowgate.log"); }

std::string StoreLocation::imagesFolderOf(std::string_view boardFile) {
  return joinPath(platform::folderOf(boardFile), "images");
}

std::string StoreLocation::shotsFolderOf(std::string_view boardFile) {
  return joinPath(platform::folderOf(boardFile), "shots");
}

std::string StoreLocation::storePathOf(std::string_view boardFile, std::string_view relative) {
  // Stored names use forward slashes on every system, so they are turned into the platform's form
  // first: with the board /data/board.json, "images/a.png" becomes /data/images/a.png on a system
  // with forward slashes.
  return joinPath(platform::folderOf(boardFile), platform::nativeRelativePath(relative));
}

std::string StoreLocation::screenshotPathOf(std::string_view boardFile, std::string_view file) {
  return storePathOf(boardFile, file);
}

AppPlaces AppPlaces::of(const platform::UserPlaces& user) {
  platform::AppConventions app = platform::appConventionsOf(user, "Marrowgate");
  AppPlaces places;
  places.appFolder = std::move(app.folder);
  // Must follow the line above: app.folder has been moved from, and the path is built from its new
  // owner.
  places.appProgram = joinPath(places.appFolder, platform::programFileName("marrowgate"));
  places.startMenuShortcut = std::move(app.startMenuShortcut);
  places.startupShortcut = std::move(app.startupShortcut);
  places.uninstallEntry = std::move(app.uninstallEntry);
  places.windowDataFolders = std::move(app.dataFolders);
  return places;
}

InstallPlaces InstallPlaces::resolve(const platform::Environment& environment) {
  AppPlaces user = AppPlaces::of(platform::userPlacesOf(environment));
  // No board file is passed, so this store's board is board.json in its home.
  StoreLocation store = StoreLocation::resolve(environment);
  // Both this path and the next are made before the return, which moves user and store away; built
  // after that they would start from emptied strings.
  std::string installer = joinPath(store.binFolder(), platform::programFileName("orrin_install"));
  std::string skills = joinPath(user.appFolder, "skills");
  return InstallPlaces{std::move(user), std::move(store), std::move(installer), std::move(skills)};
}

}  // namespace marrowgate
