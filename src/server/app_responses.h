// The answers every route of the board app shares: its pages guarded, a
// failure as JSON, a route that is not there, the JSON body of a write, and
// an event of its stream.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.h"
#include "server/http_exchange.h"
#include "server/local_answer.h"

namespace marrowgate {

// The app's own pages run only the app's own code, whatever a card holds.
void guardAppPage(HttpResponse& response);

HttpResponse appFailure(const Failure& failure);

HttpResponse noAppRoute(std::string_view what);

// The JSON object of a write of the app, or the answer that refuses it.
std::optional<HttpResponse> readAppBody(const HttpRequest& request, JsonBody& body);

// One event of a stream of server-sent events.
std::string streamEvent(std::string_view name, const std::string& data);

}  // namespace marrowgate
