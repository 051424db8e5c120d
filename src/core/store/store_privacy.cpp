#include "core/store/store_privacy.h"

#include <fmt/format.h>

#include "platform/files.h"
#include "platform/paths.h"

namespace marrowgate {

void restrictStoreToUser(const StoreLocation& location) {
  // The home itself keeps other users out of everything in it; the store's
  // own files are tightened too, for a board kept outside the home.
  (void)platform::restrictToUser(location.home());
  for (const std::string& file :
       {location.boardFile(), location.logFile(), location.logFile() + ".old", location.settingsFile()}) {
    (void)platform::restrictToUser(file);
  }
  for (const std::string& folder :
       {location.sessionsFolder(), location.wakeFolder(), StoreLocation::imagesFolderOf(location.boardFile()),
        StoreLocation::shotsFolderOf(location.boardFile())}) {
    (void)platform::restrictToUser(folder, true);
  }
}

}  // namespace marrowgate

namespace marrowgate {

Result<Done> refuseSharedStore(const StoreLocation& location) {
  for (const std::string& folder : {location.home(), platform::folderOf(location.boardFile())}) {
    if (auto reason = platform::othersCanChange(folder)) {
      return Failure::io(
          fmt::format("The store {} is not used: {}. Keep it in a folder that only you can change.", folder, *reason));
    }
  }
  return Done{};
}

}  // namespace marrowgate
