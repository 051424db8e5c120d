// The updater's view of the system: each member a replaceable operation,
// so that the updater's steps never call the system directly.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/store/store_location.h"
#include "install/checkout_build.h"
#include "platform/environment.h"

namespace marrowgate {

struct UpdateHost {
  // Whether the process ended within the time (one that cannot be found
  // counts as ended).
  std::function<bool(int pid, std::chrono::milliseconds)> waitForExit;
  // Configures the checkout and builds its app folder with the tool: the
  // exit code, or -1 when the build could not run.
  std::function<boost::asio::awaitable<int>(std::string tool, std::string checkout, BuildLine)> buildApp;
  // Builds the programs of the checkout into the folder.
  std::function<boost::asio::awaitable<Result<std::size_t>>(std::string tool, std::string checkout, std::string folder,
                                                            BuildLine)>
      buildPrograms;
  // Starts the program detached in the folder; whether it started.
  std::function<bool(const std::string& program, const std::string& folder)> startApp;
  std::function<std::optional<std::string>()> findWicker;
  // Runs a staged release's installer copy with the arguments in the
  // folder: its exit code, or -1 when it could not run.
  std::function<boost::asio::awaitable<int>(std::string installer, std::vector<std::string> arguments,
                                            std::string folder, BuildLine)>
      runReleaseInstall;
  std::string publicKey;  // of the built-in channel; empty without one
  std::string version;
  unsigned short port = 47311;

  static UpdateHost system(const platform::Environment& environment, const StoreLocation& store);
};

}  // namespace marrowgate
