// What every request of the local servers goes through: the request guard,
// the JSON body reader, the JSON answers, and the handling of a fault.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "core/store/log.h"
#include "server/http_exchange.h"

namespace marrowgate {

struct JsonBody {
  enum class State { none, value, notJson, tooLarge };
  State state = State::none;
  boost::json::value value;  // when state is value
};

// The body as JSON: none for a body of only white space; notJson for one
// that is not UTF-8 or not JSON.
JsonBody readJsonBody(const HttpRequest& request);

// A request target read: the path's segments, each percent-decoded, without
// the leading empty one, and the query parameters as strings (the last of a
// repeated one wins).
struct RequestTarget {
  std::vector<std::string> segments;
  boost::json::object query;
};

// Nothing for a target that is not a path.
std::optional<RequestTarget> readTarget(std::string_view target);

// The value as compact JSON with the JSON content type.
HttpResponse jsonResponse(int status, const boost::json::value& value);
HttpResponse jsonResponse(int status, const boost::json::object& object);
HttpResponse jsonResponse(int status, const boost::json::array& array);
// The failure shape {"error": {"kind", "message"}}.
HttpResponse failureResponse(int status, std::string_view kind, std::string_view message);
// The answer to a body over the limit.
HttpResponse bodyTooLargeResponse();
// The answer to a client that is not of this machine or this user.
HttpResponse forbiddenResponse();

// Runs the handler for a local request (403 for any other) and turns an
// unexpected error into a fault line of the component and an empty 500.
// The guard's refusal of a request, or nothing when it may be answered.
std::optional<HttpResponse> refusalOfNonLocal(const HttpRequest& request);

// An answer known at once, for a route that answers some requests without
// waiting and hands others on: a plain function that returns the awaitable
// it hands on adds no frame to a held request.
boost::asio::awaitable<HttpResponse> readyResponse(HttpResponse response);

// The answer to a request whose handler threw: logged with its stack.
HttpResponse faultAnswer(const std::exception& error, const Log& log, std::string_view component);

}  // namespace marrowgate
