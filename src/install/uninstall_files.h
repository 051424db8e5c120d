// What an uninstall removes: the programs (a running one is renamed when it
// cannot be deleted, and its path handed to the clean-up after exit), the
// user's data when asked, and what tells whether Claude Code still names
// the system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "core/store/store_location.h"

namespace marrowgate {

// Deletes the programs and the extra files; the paths left behind.
Result<std::vector<std::string>> removePrograms(const std::string& programsFolder,
                                                const std::vector<std::string>& extraFiles);

// Deletes the board and everything the system keeps beside it; other files
// in the home folder, the programs among them, stay.
Result<Done> removeUserData(const StoreLocation& location);

// Claude Code's settings files that still mention the system.
std::vector<std::string> claudeSettingsNamingMarrowgate(const std::optional<std::string>& userFolder,
                                                        const std::optional<std::string>& configFolder);

// The size of the files and folders (followed through links), in whole
// kibibytes rounded up.
std::uint64_t sizeInKilobytes(const std::vector<std::string>& paths);

}  // namespace marrowgate
