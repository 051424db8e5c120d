#include "core/store/store_privacy.h"

#include "platform/files.h"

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
