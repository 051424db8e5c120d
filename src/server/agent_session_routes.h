// The board app's routes to the agents' Claude Code sessions: the lanes
// whose agent can be written to, the user's message to one, and connecting
// Claude Code to the board from the app's settings.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "core/store/log.h"
#include "server/app_support.h"
#include "server/http_exchange.h"
#include "service/marrowgate_service.h"

namespace marrowgate {

class AgentSessionRoutes {
 public:
  AgentSessionRoutes(MarrowgateService& service, AgentSessions agents, Log log)
      : service_(service), agents_(std::move(agents)), log_(std::move(log)) {}

  // GET /app/api/channels
  HttpResponse channels() const;
  // POST /app/api/messages
  HttpResponse message(const HttpRequest& request) const;
  // POST /app/api/connect
  boost::asio::awaitable<HttpResponse> connect(const HttpRequest& request) const;

 private:
  MarrowgateService& service_;
  AgentSessions agents_;
  Log log_;
};

}  // namespace marrowgate
