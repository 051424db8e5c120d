// The MCP tools: each a name, the text the agent reads, the JSON Schema of
// its arguments, and the reader of those arguments, which yields the call
// to run.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>

#include "core/base/result.h"
#include "server/endpoint_calls.h"
#include "service/arguments.h"

namespace marrowgate {

struct McpTool {
  // A call as its arguments were read: what it runs, and the session the
  // arguments name, if any.
  struct Call {
    using Run = std::function<EndpointCalls::Answer(EndpointCalls& calls)>;
    Run run;
    std::optional<std::string> session{};
  };
  // Reads the arguments into the call, or refuses the first one that is
  // wrong: all of a tool's arguments are read here, against its schema.
  using Read = std::function<Result<Call>(const Arguments& arguments)>;

  std::string name;
  std::string description;
  boost::json::object inputSchema;
  Read read;
  // Whether a call also takes the answers of its session along (the one
  // its arguments name, else the one its result names); a tool that
  // touches no store takes nothing.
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
