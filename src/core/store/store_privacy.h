// The store is the user's alone: its folders and files are created without
// rights for other users, and a store made before that is tightened.
#pragma once

#include "core/store/store_location.h"

namespace marrowgate {

// Takes every right of other users away from the store home, the board file,
// the log, the settings, and the sessions, wake, image and screenshot folders
// with everything in them. What cannot be changed stays as it is.
void restrictStoreToUser(const StoreLocation& location);

}  // namespace marrowgate
