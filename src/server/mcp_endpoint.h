// The board as a Model Context Protocol server: JSON-RPC 2.0 messages posted
// to "/mcp", each answered with one JSON body (Streamable HTTP without
// streaming and without sessions).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "server/endpoint_calls.h"
#include "server/http_exchange.h"
#include "server/marrowgate_service.h"

namespace marrowgate {

class McpEndpoint {
 public:
  McpEndpoint(MarrowgateService& service, std::string version);

  // The HTTP answer to a request on "/mcp".
  boost::asio::awaitable<HttpResponse> answer(const HttpRequest& request);

  // The answer to one message, or nothing for a notification.
  boost::asio::awaitable<std::optional<boost::json::object>> handle(const boost::json::value& message);

  static constexpr std::string_view kProtocolVersions[] = {"2025-06-18", "2025-03-26", "2024-11-05"};

 private:
  struct RpcError {
    int code;
    std::string message;
  };
  using Outcome = std::variant<boost::json::value, RpcError>;

  boost::asio::awaitable<Outcome> dispatch(std::string_view method, const boost::json::object& params);
  boost::asio::awaitable<Outcome> callTool(const boost::json::object& params);
  boost::json::object initializeResult(const boost::json::object& params) const;

  MarrowgateService& service_;
  EndpointCalls calls_;
  std::string version_;
};

// The instructions text given at initialization.
std::string mcpInstructions();

}  // namespace marrowgate
