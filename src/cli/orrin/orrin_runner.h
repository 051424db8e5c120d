// Running the orrin command tree.
#pragma once

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "cli/common/console.h"
#include "cli/common/entry_routine.h"

namespace marrowgate::cli {

// Reads the arguments as the command tree defines them and runs the command
// they name. The install command hands its arguments over to installer.
boost::asio::awaitable<int> runOrrinTree(std::vector<std::string> arguments, Console& console, EntryRoutine installer);

}  // namespace marrowgate::cli
