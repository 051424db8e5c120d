// The entry routines of the nine programs.
#pragma once

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "cli/common/console.h"

namespace marrowgate::cli {

// These share the signature of EntryRoutine, so a pointer of that type can hold any of them. The
// arguments are passed by value because a coroutine's frame must own them past its first
// suspension; the console is only referred to, so it must live until the returned awaitable has
// finished.
boost::asio::awaitable<int> runOrrin(std::vector<std::string> arguments, Console& console);
boost::asio::awaitable<int> runOrrinInstall(std::vector<std::string> arguments, Console& console);
boost::asio::awaitable<int> runOrrinQuiet(std::vector<std::string> arguments, Console& console);
boost::asio::awaitable<int> runOrrinRegister(std::vector<std::string> arguments, Console& console);
boost::asio::awaitable<int> runOrrinServe(std::vector<std::string> arguments, Console& console);
boost::asio::awaitable<int> runOrrinUpdate(std::vector<std::string> arguments, Console& console);
boost::asio::awaitable<int> runOrrinWake(std::vector<std::string> arguments, Console& console);
boost::asio::awaitable<int> runOrrinWindows(std::vector<std::string> arguments, Console& console);

}  // namespace marrowgate::cli
