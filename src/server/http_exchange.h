// One HTTP request as the endpoints see it and the answer they give: plain
// values, so that the handlers stay pure and the transport is Beast's alone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "server/caller_link.h"

namespace marrowgate {

struct HttpRequest {
  std::string method;  // as sent, such as "GET"
  std::string target;  // the path and query as sent
  std::optional<std::string> host;
  std::optional<std::string> origin;
  std::optional<std::string> fetchSite;  // Sec-Fetch-Site: whose page asks, as the browser tells it
  std::optional<std::string> accept;
  std::optional<std::string> contentType;
  std::string body;
  bool bodyTooLarge = false;           // the body went past the limit and was drained
  std::shared_ptr<CallerLink> caller;  // none when the request came from no connection
  std::uint64_t callerSocket = 0;      // the caller's end of the connection as the platform names it; 0: unknown
  unsigned short serverPort = 0;       // the port the request came in on; 0: unknown
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool json = false;             // sent as application/json
  bool closeConnection = false;  // the connection ends with this answer

  void setHeader(std::string name, std::string value);
};

// The request stays with its connection until it is answered.
using HttpHandler = std::function<boost::asio::awaitable<HttpResponse>(const HttpRequest&)>;

// The largest request body read.
inline constexpr std::size_t kLargestBody = 1048576;

}  // namespace marrowgate
