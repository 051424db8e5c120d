// A program's entry routine: its arguments and console in, its exit code out.
#pragma once

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "cli/common/console.h"

namespace marrowgate::cli {

using EntryRoutine = boost::asio::awaitable<int> (*)(std::vector<std::string> arguments, Console& console);

}  // namespace marrowgate::cli
