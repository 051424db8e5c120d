// The uninstall entry: the values by which the system lists the installed
// app and removes it.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace marrowgate::platform {

using UninstallValue = std::variant<std::string, std::uint32_t>;
using UninstallValues = std::vector<std::pair<std::string, UninstallValue>>;

// Writes the values, in order, replacing the entry whole.
std::error_code writeUninstallEntry(const std::string& place, const UninstallValues& values);
// Deletes the entry; an entry that is not there is no failure.
std::error_code deleteUninstallEntry(const std::string& place);

}  // namespace marrowgate::platform
