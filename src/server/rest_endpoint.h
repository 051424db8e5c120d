// The board operations as plain HTTP calls under "/v1", for scripts and
// clients that do not speak MCP.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "server/endpoint_calls.h"
#include "service/marrowgate_service.h"

namespace marrowgate {

struct RestAnswer {
  int status = 200;
  boost::json::object body;
};

class RestEndpoint {
 public:
  RestEndpoint(MarrowgateService& service, std::string version);

  // segments: the path after "v1", each percent-decoded; query: the query
  // parameters as strings (the last of a repeated one); body: the decoded
  // JSON body, or null when there is none; caller: who asked, when known.
  boost::asio::awaitable<RestAnswer> handle(std::string_view method, const std::vector<std::string>& segments,
                                            const boost::json::object& query, const boost::json::value& body,
                                            std::shared_ptr<CallerLink> caller = {});

 private:
  MarrowgateService& service_;
  std::string version_;
};

}  // namespace marrowgate
