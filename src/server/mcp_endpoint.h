// The board as a Model Context Protocol server: JSON-RPC 2.0 messages posted
// to "/mcp", each answered with one JSON body, or, for a long tool call whose
// caller takes a stream, with server-sent events: progress notifications
// while it runs, then the answer (Streamable HTTP without sessions).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "server/endpoint_calls.h"
#include "server/http_exchange.h"
#include "server/mcp_tools.h"
#include "service/marrowgate_service.h"

namespace marrowgate {

// Ties the lane a tool call acted as (tied) or left (untied) to the agent
// that holds the caller's end of the connection, where the program can know
// one; the socket as HttpRequest::callerSocket names it.
using CallerLaneTie = std::function<void(std::uint64_t callerSocket, const std::string& session, bool tied)>;

class McpEndpoint {
 public:
  McpEndpoint(MarrowgateService& service, std::string version, CallerLaneTie tieLane = {});

  // The HTTP answer to a request on "/mcp".
  boost::asio::awaitable<HttpResponse> answer(const HttpRequest& request);
  // A batch: each call in turn, the answers together.
  boost::asio::awaitable<HttpResponse> answerBatch(boost::json::array messages);
  // One message, its answer as HTTP.
  boost::asio::awaitable<HttpResponse> answerMessage(boost::json::value message, std::shared_ptr<CallerLink> caller,
                                                     bool streamAllowed, std::uint64_t callerSocket);

  // The answer to one message, or nothing for a notification. With a caller
  // that takes a stream, a tool call that carries a progress token is kept
  // alive with progress notifications while it runs. Only a tool's call
  // keeps a frame while it runs: what is answered at once is handed back
  // ready, and a held call keeps no frame of the message's own.
  boost::asio::awaitable<std::optional<boost::json::object>> handle(boost::json::value message,
                                                                    std::shared_ptr<CallerLink> caller = {},
                                                                    bool streamAllowed = false,
                                                                    std::uint64_t callerSocket = 0);

  // How often a long tool call tells its progress: well within the 60 s
  // after which clients give up on a quiet call.
  static constexpr std::chrono::seconds kProgressEvery{15};
  // How long a wait holds for a caller that cannot be sent progress: within
  // the 60 s that clients commonly allow a call, after which it returns the
  // card still open.
  static constexpr std::chrono::seconds kLongestQuietWait{50};

  static constexpr std::string_view kProtocolVersions[] = {"2025-06-18", "2025-03-26", "2024-11-05"};

 private:
  struct RpcError {
    int code;
    std::string message;
  };
  using Outcome = std::variant<boost::json::value, RpcError>;

  struct Caller {
    std::shared_ptr<CallerLink> link;
    bool streamAllowed = false;
    std::uint64_t socket = 0;
  };
  static boost::json::object rpcAnswer(const boost::json::value& id, Outcome outcome);
  // Every method but a tool's call, answered at once.
  Outcome answerAtOnce(std::string_view method, const boost::json::object& params) const;
  boost::asio::awaitable<std::optional<boost::json::object>> startToolCall(const boost::json::value& id,
                                                                           const boost::json::object& params,
                                                                           Caller caller);
  boost::asio::awaitable<std::optional<boost::json::object>> runToolCall(
      boost::json::value id, const McpTool& tool, McpTool::Call call, std::optional<boost::json::value> progressToken,
      Caller caller);
  // After the call ran: its lane tied to the caller, its session's notices
  // added, starting from the board the call answered from when it did so
  // from one look. Apart from runToolCall, so that a held call keeps none
  // of this.
  boost::asio::awaitable<Outcome> finishToolCall(const McpTool& tool, std::optional<std::string> named,
                                                 boost::json::object result, const Caller& caller, SharedBoard seen);
  boost::json::object initializeResult(const boost::json::object& params) const;
  // A client that gives up on a call says so with notifications/cancelled,
  // often on another connection: the call it names counts as gone.
  void cancel(const boost::json::value& requestId);

  class CancellableCall;
  MarrowgateService& service_;
  std::string version_;
  CallerLaneTie tieLane_;
  // The calls running now, by their request id's JSON text.
  std::unordered_map<std::string, std::vector<std::shared_ptr<CancellableCall>>> running_;
};

// The instructions text given at initialization.
std::string mcpInstructions();

}  // namespace marrowgate
