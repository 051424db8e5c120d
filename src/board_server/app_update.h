// The window host's side of an update: the user accepted the staged
// release, so the board tells agents that Marrowgate is updating and
// orrin_update is started to replace the app once it has quit.
#pragma once

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/base/date_time.h"
#include "core/base/result.h"
#include "core/store/store_location.h"

namespace marrowgate::board_server {

// How long the app expects to be away.
inline constexpr std::int64_t kUpdateSeconds = 180;

struct AppUpdate {
  std::string version;     // the staged release, {updates}/{version}
  int appPid = 0;          // the running app, which quits next
  std::string appProgram;  // its program file, started again afterwards
  std::string programs;    // the folder of orrin_update
  // The checkout to rebuild from instead, for an installation made from one.
  std::optional<std::string> checkout;
};

// Writes the update notice and starts orrin_update, from the staged release
// or the checkout (its report appended to update.log in the home folder);
// on a failure to start it, takes the notice back.
boost::asio::awaitable<Result<Done>> beginAppUpdate(const StoreLocation& location, AppUpdate update, DateTime now);

}  // namespace marrowgate::board_server
