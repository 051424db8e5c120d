// The MCP tools: each a name, the text the agent reads, the JSON Schema of
// its arguments, and the call it runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>

#include "core/base/result.h"
#include "server/endpoint_calls.h"

namespace marrowgate {

struct McpTool {
  using Call = std::function<boost::asio::awaitable<Result<boost::json::object>>(EndpointCalls& calls,
                                                                                 const boost::json::object& arguments)>;
  std::string name;
  std::string description;
  boost::json::object inputSchema;
  Call call;
  // Whether a call naming a session also takes that lane's answers along;
  // a tool that touches no store takes nothing.
  bool tellsAnswers = true;
  // Whose the lane a call acts as becomes: the calling agent's, the lane
  // being the one its arguments name, or for register the one it returns;
  // goodbye leaves it.
  enum class Lane { named, returned, left };
  Lane lane = Lane::named;
};

// The nineteen tools in the order tools/list gives them.
const std::vector<McpTool>& mcpTools();

}  // namespace marrowgate
