#include "server/agent_session_routes.h"

#include <algorithm>

#include <fmt/format.h>
#include <boost/json/value_from.hpp>

#include "core/store/store_location.h"
#include "server/app_responses.h"
#include "server/local_answer.h"
#include "service/arguments.h"
#include "util/text.h"

namespace marrowgate {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

constexpr std::string_view kTopic = "window";
// The most a message to an agent's session holds, in the app's characters.
constexpr std::size_t kLongestMessage = 16000;

}  // namespace

// Connects Claude Code as orrin connect does; 200 with what it said whether
// it connected or not, so that the user reads why.
asio::awaitable<HttpResponse> AgentSessionRoutes::connect(const HttpRequest& request) const {
  JsonBody body;
  if (auto refused = readAppBody(request, body)) co_return *refused;
  if (!agents_.connectClaude) {
    co_return failureResponse(404, "notFound", "This server cannot connect Claude Code: run orrin connect.");
  }
  auto connecting = agents_.connectClaude();
  auto report = co_await std::move(connecting);
  if (!report) co_return appFailure(report.failure());
  log_.info(kTopic, fmt::format("connect to Claude Code ended with {}", report->exitCode));
  co_return jsonResponse(200, json::object{{"connected", report->exitCode == 0},
                                           {"exit_code", report->exitCode},
                                           {"lines", json::value_from(report->lines)}});
}

// The lanes whose agent can be written to: {"lanes": {lane: {"state":
// "reachable" or "ended", "since"}}}. Neither socket nor token leaves.
HttpResponse AgentSessionRoutes::channels() const {
  if (!agents_.laneChannels) {
    return failureResponse(404, "notFound", "This server cannot reach Claude Code's sessions.");
  }
  json::object lanes;
  for (const LaneChannel& channel : agents_.laneChannels()) {
    lanes[channel.lane] = json::object{{"state", channel.ended ? "ended" : "reachable"}, {"since", channel.since}};
  }
  return jsonResponse(200, json::object{{"lanes", std::move(lanes)}});
}

// {"session", "text", "screenshot"?}: the user's words to the session of the
// lane's agent, exactly as written, and when the user chose it, the path of
// the lane's screenshot of that id on a line of its own. The answer says
// what became of it and gives the text sent.
HttpResponse AgentSessionRoutes::message(const HttpRequest& request) const {
  if (!agents_.messageLane) {
    return failureResponse(404, "notFound", "This server cannot reach Claude Code's sessions.");
  }
  JsonBody body;
  if (auto refused = readAppBody(request, body)) return *refused;
  Arguments arguments(body.value.get_object());
  auto session = arguments.string("session");
  if (!session) return appFailure(session.failure());
  auto text = arguments.string("text");
  if (!text) return appFailure(text.failure());
  auto screenshotId = arguments.optionalString("screenshot");
  if (!screenshotId) return appFailure(screenshotId.failure());
  std::string sent(util::trim(*text));
  if (*screenshotId) {
    Result<Board> board = service_.boardFile().read();
    if (!board) return appFailure(board.failure());
    auto shot = std::find_if(board->screenshots.begin(), board->screenshots.end(),
                             [&](const Screenshot& s) { return s.id == **screenshotId && s.session == *session; });
    if (shot == board->screenshots.end()) {
      return failureResponse(404, "notFound", "That screenshot is no longer on the lane, so nothing was sent.");
    }
    sent += "\n\nThe user's screenshot";
    if (!shot->windowTitle.empty()) sent += fmt::format(" of \"{}\"", shot->windowTitle);
    sent += ": " + StoreLocation::screenshotPathOf(service_.boardFile().store().path(), shot->file);
  }
  if (util::utf16Length(sent) > kLongestMessage) {
    return failureResponse(400, "invalid", fmt::format("A message holds at most {} characters.", kLongestMessage));
  }
  MessageReport report = agents_.messageLane(*session, sent);
  constexpr int kStatus[] = {200, 404, 410, 503, 403, 500};
  constexpr std::string_view kState[] = {"delivered", "no_session", "ended", "busy", "refused", "failed"};
  auto index = static_cast<std::size_t>(report.outcome);
  log_.info(kTopic, fmt::format("message to {}: {}", *session, kState[index]));
  json::object answer{{"state", kState[index]}, {"message", report.sentence}, {"sent", sent}};
  return jsonResponse(kStatus[index], answer);
}

}  // namespace marrowgate
