/*
 * Holds the steps that request handling shares: turning away callers and content types, reading
 * the body and the target, and building answers. refusalOfNonLocal comes first; a handler then
 * reads with readTarget and readJsonBody, which report bad input through what they return, and
 * answers through jsonResponse or failureResponse.
 */
#include "server/local_answer.h"

#include <exception>
#include <sstream>

#include <boost/stacktrace.hpp>
#include <boost/url/parse.hpp>

#include "server/request_guard.h"
#include "service/api_shapes.h"
#include "util/json_parse.h"
#include "util/json_write.h"
#include "util/text.h"

namespace marrowgate {

namespace asio = boost::asio;
namespace json = boost::json;

void HttpResponse::setHeader(std::string name, std::string value) {
  // Names are compared exactly, case included: a second "allow" replaces the first, while "Allow"
  // would be added beside it.
  for (auto& header : headers) {
    if (header.first == name) {
      header.second = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

JsonBody readJsonBody(const HttpRequest& request) {
  if (request.bodyTooLarge) return {JsonBody::State::tooLarge, {}};
  if (!util::isValidUtf8(request.body)) return {JsonBody::State::notJson, {}};
  // Blank is tested before parsing because an empty text is no JSON value: it would come out as
  // notJson instead of none.
  if (util::trim(request.body).empty()) return {JsonBody::State::none, {}};
  auto parsed = util::parseJson(request.body);
  if (!parsed.ok()) return {JsonBody::State::notJson, {}};
  return {JsonBody::State::value, std::move(parsed.value)};
}

std::optional<RequestTarget> readTarget(std::string_view target) {
  auto parsed = boost::urls::parse_origin_form(target);
  if (!parsed) return std::nullopt;
  RequestTarget read;
  for (auto segment : parsed->segments()) read.segments.push_back(segment);
  // Assigning by key lets a later parameter overwrite an earlier one: "a=1&a=2" leaves "2". A bare
  // "a" is stored as an empty string, just like "a=".
  for (auto param : parsed->params()) read.query[param.key] = param.has_value ? param.value : std::string();
  return read;
}

namespace {

HttpResponse jsonResponseOf(int status, std::string body) {
  HttpResponse response;
  response.status = status;
  response.json = true;
  response.body = std::move(body);
  return response;
}

}  // namespace

HttpResponse jsonResponse(int status, const json::value& value) {
  return jsonResponseOf(status, util::writeJson(value));
}
HttpResponse jsonResponse(int status, const json::object& object) {
  return jsonResponseOf(status, util::writeJson(object));
}
HttpResponse jsonResponse(int status, const json::array& array) {
  return jsonResponseOf(status, util::writeJson(array));
}

HttpResponse failureResponse(int status, std::string_view kind, std::string_view message) {
  return jsonResponse(status, failureJson(kind, message));
}

HttpResponse bodyTooLargeResponse() {
  return failureResponse(413, "invalid", "The request body is larger than 1048576 bytes.");
}

HttpResponse forbiddenResponse() { return failureResponse(403, "forbidden", "Only local clients may use Marrowgate."); }

std::optional<HttpResponse> refusalOfNonLocal(const HttpRequest& request) {
  if (!isLocalRequest(request)) return forbiddenResponse();
  // A body past the limit is refused as such, whatever it was sent as.
  if (!request.bodyTooLarge && !isJsonOrNoBody(request)) {
    return failureResponse(415, "invalid", "A request body must be JSON, sent as application/json.");
  }
  return std::nullopt;
}

// The error's text and the trace go to the log alone; the client sees nothing but the status 500.
HttpResponse faultAnswer(const std::exception& error, const Log& log, std::string_view component) {
  std::ostringstream trace;
  trace << boost::stacktrace::stacktrace();
  log.fault(component, std::string(error.what()) + "\n" + trace.str());
  HttpResponse failed;
  failed.status = 500;
  return failed;
}

// The response is taken by value so that it lives in the coroutine's frame until the caller awaits
// it.
asio::awaitable<HttpResponse> readyResponse(HttpResponse response) { co_return response; }

}  // namespace marrowgate
