// The board app's routes of the program's updates: the release staged and
// whether it can be installed here, and its install, or for an installation
// made from a checkout, the rebuild from it.
#pragma once

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/store/log.h"
#include "server/app_support.h"
#include "server/http_exchange.h"
#include "server/local_answer.h"

namespace marrowgate {

class AppReleaseRoutes {
 public:
  AppReleaseRoutes(AppUpdates updates, Log log) : updates_(std::move(updates)), log_(std::move(log)) {}

  // GET /app/api/release
  HttpResponse release() const;
  // POST /app/api/release
  boost::asio::awaitable<HttpResponse> install(const HttpRequest& request) const;

 private:
  std::optional<std::string> offeredRelease() const;
  boost::asio::awaitable<HttpResponse> rebuild(const JsonBody& body) const;

  AppUpdates updates_;
  Log log_;
};

}  // namespace marrowgate
