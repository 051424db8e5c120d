/*
 * Builds the answers that the app's route groups share and checks the body of a write before a
 * route reads its arguments. Refusals leave here as JSON failures with a fitting HTTP status.
 */
#include "server/app_responses.h"

#include <fmt/format.h>

#include "server/request_guard.h"
#include "service/api_shapes.h"

namespace marrowgate {

namespace {

constexpr std::string_view kContentPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

}  // namespace

void guardAppPage(HttpResponse& response) {
  response.setHeader("Content-Security-Policy", std::string(kContentPolicy));
  response.setHeader("X-Content-Type-Options", "nosniff");
  response.setHeader("Cache-Control", "no-cache");
}

HttpResponse appFailure(const Failure& failure) {
  return jsonResponse(httpStatusOf(failure.kind), failureJson(failure));
}

HttpResponse noAppRoute(std::string_view what) {
  return failureResponse(404, "notFound", fmt::format("No route {}.", what));
}

// An empty return means body holds a JSON object, so callers may use get_object() without a check;
// after a refusal they must not touch it. The declared type is checked before the body is read.
std::optional<HttpResponse> readAppBody(const HttpRequest& request, JsonBody& body) {
  if (!declaresJson(request)) return failureResponse(415, "invalid", "The board app's writes take a JSON body.");
  body = readJsonBody(request);
  if (body.state == JsonBody::State::tooLarge) return bodyTooLargeResponse();
  if (body.state != JsonBody::State::value || !body.value.is_object()) {
    return failureResponse(400, "invalid", "The body is not a JSON object.");
  }
  return std::nullopt;
}

// The blank line ends the event, and data must hold no line break, since one would end the data
// field early.
std::string streamEvent(std::string_view name, const std::string& data) {
  return fmt::format("event: {}\ndata: {}\n\n", name, data);
}

}  // namespace marrowgate
