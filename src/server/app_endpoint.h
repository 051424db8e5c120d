// The board app under "/app/": its files, the board as it draws it, a stream
// of the board's changes, the card images, and the user's acts written into
// the store through the board service like every other change; each group
// of routes in its own file, by what it serves.
#pragma once

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/store/log.h"
#include "server/agent_session_routes.h"
#include "server/app_board_routes.h"
#include "server/app_files.h"
#include "server/app_release_routes.h"
#include "server/app_settings_route.h"
#include "server/app_support.h"
#include "server/http_exchange.h"
#include "service/marrowgate_service.h"

namespace marrowgate {

class AppEndpoint {
 public:
  AppEndpoint(MarrowgateService& service, const Log& log, AppSupport support);

  // A request whose path begins with "/app"; segments are the path's after it.
  boost::asio::awaitable<HttpResponse> answer(const HttpRequest& request, std::vector<std::string> segments);

 private:
  AppFiles files_;
  AppBoardRoutes board_;
  AppReleaseRoutes release_;
  AppSettingsRoute settings_;
  AgentSessionRoutes agents_;
};

}  // namespace marrowgate
