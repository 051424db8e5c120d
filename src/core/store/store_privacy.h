// The store is the user's alone: its folders and files are created without
// rights for other users, and a store made before that is tightened.
#pragma once

#include "core/base/result.h"
#include "core/store/store_location.h"

namespace marrowgate {

// Takes every right of other users away from the store home, the board file,
// the log, the settings, and the sessions, wake, image and screenshot folders
// with everything in them. What cannot be changed stays as it is.
void restrictStoreToUser(const StoreLocation& location);

// Refuses a store that another user could change: a home or board folder
// of another user's, or one that others may write to (or whose folders
// above let others swap it), as a shared folder would. Whoever could write
// there could plant cards, registrations and programs that run as this user.
Result<Done> refuseSharedStore(const StoreLocation& location);

}  // namespace marrowgate
