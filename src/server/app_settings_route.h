// The board app's settings: read, and each one given replaced.
#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/store/log.h"
#include "server/http_exchange.h"

namespace marrowgate {

class AppSettingsRoute {
 public:
  // No file: the app keeps no settings.
  AppSettingsRoute(std::string settingsFile, Log log) : settingsFile_(std::move(settingsFile)), log_(std::move(log)) {}

  // GET or POST /app/api/settings
  boost::asio::awaitable<HttpResponse> answer(const HttpRequest& request) const;

 private:
  std::string settingsFile_;
  Log log_;
};

}  // namespace marrowgate
