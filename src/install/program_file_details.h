// A Windows program's file details written after its build, checked by
// running it and reading them back, and the quiet runner's windowed copy.
#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/release/program_details.h"

namespace marrowgate {

Result<Done> writeVersionResource(const std::string& path, const VersionInfo& info);
Result<VersionInfo> readVersionResource(const std::string& path);

// Gives the program the details of its file name for the version, then
// checks that it still runs and that the details read back the same.
boost::asio::awaitable<Result<Done>> describeProgram(std::string path, std::string version);

// The program copied with the windowed subsystem (markedWindowed).
Result<Done> copyWithSubsystem(const std::string& source, const std::string& destination);

}  // namespace marrowgate
