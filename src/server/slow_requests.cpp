/*
 * Turns the time a finished request took into one log line, or into nothing when it was quick or
 * is meant to wait. The tests on time, method and path come first because they are cheap; the JSON
 * body is parsed only for a slow POST to /mcp, where the tool's name settles the matter.
 */
#include "server/slow_requests.h"

#include <fmt/format.h>
#include <boost/json.hpp>

#include "util/json_parse.h"

namespace marrowgate {

namespace json = boost::json;

namespace {

// The size test must come first: with a shorter text the subtraction would wrap round and substr
// would throw.
bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The JSON-RPC method of one message, with the tool's name for a tool call.
std::string rpcCallOf(const json::value& message) {
  const json::object* fields = message.if_object();
  if (!fields) return "?";
  const json::value* method = fields->if_contains("method");
  if (!method || !method->is_string()) return "?";
  std::string call(method->get_string());
  const json::value* params = fields->if_contains("params");
  if (call == "tools/call" && params && params->is_object()) {
    const json::value* name = params->get_object().if_contains("name");
    if (name && name->is_string()) call += " " + std::string(name->get_string());
  }
  return call;
}

}  // namespace

std::optional<std::string> SlowRequestWatch::report(std::chrono::milliseconds took,
                                                    std::chrono::milliseconds threshold) const {
  if (took <= threshold) return std::nullopt;
  const std::string& method = request_.method;
  // Without a "?" find gives npos, and substr then takes the whole target.
  const std::string path = request_.target.substr(0, request_.target.find('?'));
  if (method == "GET" && path.starts_with("/v1/cards/") && endsWith(path, "/wait")) return std::nullopt;
  if (method == "GET" && path == "/app/api/events") return std::nullopt;
  std::string route = method + " " + path;
  if (path == "/mcp" && method == "POST") {
    auto parsed = util::parseJson(request_.body);
    std::string calls;
    if (parsed.ok() && parsed.value.is_array()) {
      for (const json::value& message : parsed.value.get_array())
        calls += (calls.empty() ? "" : ", ") + rpcCallOf(message);
    } else if (parsed.ok()) {
      calls = rpcCallOf(parsed.value);
    }
    // One waiting call silences the whole batch, since its messages share a single measured time.
    if (calls.find("tools/call wait_for_card") != std::string::npos) return std::nullopt;
    // A body that does not parse, or an empty batch, leaves the route as plain "POST /mcp".
    if (!calls.empty()) route += " " + calls;
  }
  return fmt::format("slow request: {} took {} ms", route, took.count());
}

}  // namespace marrowgate
