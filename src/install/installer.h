// orrin_install's two jobs: installing a release for the current user, and
// removing it again.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/store/store_location.h"
#include "install/install_host.h"
#include "platform/environment.h"

namespace marrowgate {

struct InstallOptions {
  std::optional<std::string> from;
  std::optional<std::string> manifest;
  std::optional<std::string> checkout;
  bool removeData = false;
  bool disconnect = false;
  bool startup = true;
};

struct InstallContext {
  const platform::Environment& environment;
  const InstallPlaces& places;
  InstallHost& host;
  std::string programPath;  // this program's own file
  unsigned short port;      // where the board server listens
  // Writes one progress line ("install: " and the line is added).
  std::function<void(std::string_view)> line;
  // Writes a question without a line end.
  std::function<void(std::string_view)> prompt;
};

boost::asio::awaitable<Result<Done>> installRelease(const InstallOptions& options, InstallContext& context);
boost::asio::awaitable<Result<Done>> uninstallRelease(const InstallOptions& options, InstallContext& context);

}  // namespace marrowgate
