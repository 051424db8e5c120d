// The local server of the board: the request guard, then MCP at "/mcp", REST
// under "/v1" and the board app under "/app/".
#pragma once

#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/release/program_version.h"
#include "core/store/board_file.h"
#include "core/store/board_port.h"
#include "core/store/log.h"
#include "platform/environment.h"
#include "platform/file_watch.h"
#include "server/app_endpoint.h"
#include "server/http_exchange.h"
#include "server/http_listener.h"
#include "server/mcp_endpoint.h"
#include "server/rest_endpoint.h"
#include "service/marrowgate_service.h"

namespace marrowgate {

class MarrowgateServer {
 public:
  // Without the app's files, "/app/" says that the app is not built in;
  // without a tie, the lanes MCP calls act as are tied to no agent.
  MarrowgateServer(BoardFile boardFile, Log log, Clock clock = &DateTime::now, AppSupport app = {},
                   CallerLaneTie tieLane = {});

  // Binds 127.0.0.1:port, starts answering, logs the address and clears an
  // update notice left on the board. The listener stays open while the
  // result is kept.
  boost::asio::awaitable<Result<std::shared_ptr<HttpListener>>> serve(unsigned short port);

  // One request, guard included: what the transport hands over.
  boost::asio::awaitable<HttpResponse> answer(HttpRequest request);
  // The same for a request that outlives the answer, as the transport's does.
  boost::asio::awaitable<HttpResponse> respond(const HttpRequest& request);

  ~MarrowgateServer();
  MarrowgateServer(const MarrowgateServer&) = delete;
  MarrowgateServer& operator=(const MarrowgateServer&) = delete;

  MarrowgateService& service() { return service_; }

 private:
  // A request the guard lets through, timed for the slow-request log.
  boost::asio::awaitable<HttpResponse> respondToLocal(const HttpRequest& request);
  // Hands the request to its endpoint's awaitable: no frame of its own
  // while the endpoint answers.
  boost::asio::awaitable<HttpResponse> route(const HttpRequest& request);
  // Under "/v1", the target's segments after it.
  boost::asio::awaitable<HttpResponse> routeRest(const HttpRequest& request, RequestTarget target);

  Log log_;
  MarrowgateService service_;
  McpEndpoint mcp_;
  RestEndpoint rest_;
  AppEndpoint app_;
  // Rings the waits' bell on each change of the board, once serving.
  std::shared_ptr<platform::FileChangeWaiter> changes_;
};

}  // namespace marrowgate
