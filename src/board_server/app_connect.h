// Connect in the board app's settings: orrin connect run for the user, as
// they would run it at a terminal and say yes to its plan.
#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "platform/environment.h"
#include "server/app_support.h"

namespace marrowgate::board_server {

// Runs "{programs}/orrin connect --yes" (at most three minutes) in the
// environment; its exit code and every line it wrote.
boost::asio::awaitable<Result<ConnectReport>> connectFromApp(std::string programs, platform::Environment environment);

}  // namespace marrowgate::board_server
