// Whose a process is, for the Windows forms: the user its token names.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>

namespace marrowgate::platform::win32 {

// The user a process runs as (a TOKEN_USER), or nothing when its token
// cannot be read.
std::unique_ptr<char[]> userOfProcess(HANDLE process);

// Whether two of those are the one user; false when either is missing.
bool sameUser(const std::unique_ptr<char[]>& a, const std::unique_ptr<char[]>& b);

// Whether the process of that id runs as the same user as this one;
// nothing when it cannot be told.
std::optional<bool> runsAsThisUser(DWORD processId);

}  // namespace marrowgate::platform::win32
