// orrin_update's work: the app quits, the board server's port answers that
// Marrowgate is updating, the new version is installed (a staged release
// through its own installer, or a build of the checkout) and the app is
// started again, the new one on success and the old one on failure.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/base/clock.h"
#include "core/store/store_location.h"
#include "install/update_host.h"
#include "platform/environment.h"

namespace marrowgate {

// The update's outcome, which is also the process exit code.
enum class UpdateExit {
  done = 0,
  nothingDone = 2,
  noWicker = 3,
  buildFailed = 4,
  noProgram = 5,
  notStarted = 6,
  notReplaced = 7,
  programsFailed = 8,
  wrongCommit = 9,
  releaseFailed = 10,
};

struct UpdateOptions {
  int pid = 0;
  std::string exe;  // the running app's program file
  std::optional<std::string> checkout;
  std::optional<std::string> releaseFolder;
  std::chrono::milliseconds wait{60000};
  std::optional<std::string> commit;
  std::optional<std::string> notice;
};

struct UpdateContext {
  const platform::Environment& environment;
  const InstallPlaces& places;
  UpdateHost& host;
  // Writes one report line ("update: " and the line is added).
  std::function<void(std::string_view)> line;
  // Writes one output line of a program the updater runs ("  | " added).
  std::function<void(std::string_view)> echo;
  Clock clock = &DateTime::now;
};

boost::asio::awaitable<UpdateExit> runUpdate(const UpdateOptions& options, UpdateContext& context);

}  // namespace marrowgate
