/*
 * Sends a request under "/app" to the route group that answers it, chosen by the path segments and
 * the method. The API routes are tried first, then methods other than GET and HEAD are turned
 * away, and what is left is served as pictures, launch output or app pages.
 */
#include "server/app_endpoint.h"

#include "server/app_responses.h"

namespace marrowgate {

namespace asio = boost::asio;

// Each group takes its own part of support by move, while board_ keeps a reference to service,
// which must therefore outlive the endpoint.
AppEndpoint::AppEndpoint(MarrowgateService& service, const Log& log, AppSupport support)
    : files_(std::move(support.assets), service.boardFile().store().path()),
      board_(service, log, std::move(support.startLaunch)),
      release_(std::move(support.updates), log),
      settings_(std::move(support.settingsFile), log),
      agents_(service, std::move(support.agents), log) {}

asio::awaitable<HttpResponse> AppEndpoint::answer(const HttpRequest& request, std::vector<std::string> segments) {
  if (segments.empty()) {
    HttpResponse moved;
    moved.status = 308;
    moved.setHeader("Location", "/app/");
    co_return moved;
  }
  // A known route with the wrong method falls through: POST to "api/board" ends at the method
  // check below, GET of "api/acts" at the last line, both as not found.
  if (segments[0] == "api" && segments.size() == 2) {
    const std::string& route = segments[1];
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    if (route == "board" && get) co_return board_.board();
    if (route == "events" && get) co_return co_await board_.changes(request);
    if (route == "acts" && post) co_return co_await board_.act(request);
    if (route == "screenshots" && post) co_return co_await board_.screenshot(request);
    if (route == "windows" && get) co_return board_.windows();
    if (route == "release" && get) co_return release_.release();
    if (route == "release" && post) co_return co_await release_.install(request);
    if (route == "settings" && (get || post)) co_return co_await settings_.answer(request);
    if (route == "channels" && get) co_return agents_.channels();
    if (route == "messages" && post) co_return agents_.message(request);
    if (route == "connect" && post) co_return co_await agents_.connect(request);
  }
  if (request.method != "GET" && request.method != "HEAD") co_return noAppRoute(request.method + " " + request.target);
  if (segments[0] == "images" || segments[0] == "shots") co_return files_.picture(segments);
  if (segments[0] == "launches") co_return files_.launchOutput(segments);
  if (segments.size() == 1) co_return files_.page(segments[0]);
  co_return noAppRoute(request.target);
}

}  // namespace marrowgate
