/*
 * Routes each request of the board's server to MCP, the app or REST, and ties the server's life to
 * the listener and the file watch. A request passes through respond, which applies the guard,
 * respondToLocal, which times it and catches its errors, and route, which picks the endpoint. The
 * endpoints share one service, whose wait bell serve has rung at each reported change of the board
 * file.
 */
#include "server/marrowgate_server.h"

#include <charconv>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "server/local_answer.h"
#include "server/slow_requests.h"
#include "service/api_shapes.h"

namespace marrowgate {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

constexpr std::string_view kComponent = "server";

HttpResponse noRoute(std::string_view target) {
  // Without a '?' find gives npos and substr keeps the whole target; "/v2/x?y=1" is reported as
  // "/v2/x".
  std::string_view path = target.substr(0, target.find('?'));
  return failureResponse(404, "notFound", fmt::format("No route {}.", path));
}

}  // namespace

// The endpoints are built on service_, so it must stay declared before them: members are
// initialised in the order of their declaration, whatever this list says.
MarrowgateServer::MarrowgateServer(BoardFile boardFile, Log log, Clock clock, AppSupport app, CallerLaneTie tieLane)
    : log_(log),
      service_(boardFile, log, clock),
      mcp_(service_, std::string(kProgramVersion), std::move(tieLane)),
      rest_(service_, std::string(kProgramVersion)),
      app_(service_, log, std::move(app)) {
  // The server reads the board at every request and every beat of every
  // wait: it learns of changes from the system instead of looking each time.
  service_.boardFile().watchForChanges();
}

MarrowgateServer::~MarrowgateServer() {
  // The loop started in serve holds its own pointer to the waiter, so dropping changes_ alone
  // would not release it. The pointer is null when serve never ran or got no waiter.
  if (changes_) changes_->close();
}

asio::awaitable<Result<std::shared_ptr<HttpListener>>> MarrowgateServer::serve(unsigned short port) {
  auto executor = co_await asio::this_coro::executor;
  auto listener = HttpListener::bindLoopback(executor, port);
  if (!listener) co_return listener;
  // The board's writers (this server's and every other program's) replace
  // the file: each report of the system answers the waits at once.
  changes_ = platform::FileChangeWaiter::open(executor, service_.boardFile().store().path());
  if (changes_) {
    // The lambda captures nothing: its parameters are copied into the coroutine's frame, whereas
    // captures would be gone with the lambda object while the detached loop still runs.
    auto ringing = [](std::shared_ptr<platform::FileChangeWaiter> changes,
                      std::shared_ptr<WaitBell> bell) -> asio::awaitable<void> {
      while (co_await changes->next()) bell->ring();
    };
    asio::co_spawn(executor, ringing(changes_, service_.waitBell()), asio::detached);
  }
  // The handler holds a plain this, so the server must outlive the requests the listener hands it.
  listener.value()->start([this](const HttpRequest& request) { return respond(request); });
  log_.info(kComponent, fmt::format("listening on http://127.0.0.1:{}", listener.value()->port()));
  auto cleared = co_await service_.clearUpdateNotice();
  if (!cleared) log_.warn(kComponent, "the update notice stays: " + cleared.failure().message);
  co_return listener;
}

// Keeps the request in this frame, because the awaitable from respond only refers to it.
asio::awaitable<HttpResponse> MarrowgateServer::answer(HttpRequest request) {
  auto responding = respond(request);
  co_return co_await std::move(responding);
}

asio::awaitable<HttpResponse> MarrowgateServer::respond(const HttpRequest& request) {
  if (auto refused = refusalOfNonLocal(request)) return readyResponse(std::move(*refused));
  return respondToLocal(request);
}

asio::awaitable<HttpResponse> MarrowgateServer::respondToLocal(const HttpRequest& request) {
  const SlowRequestWatch watch(request);
  const auto began = std::chrono::steady_clock::now();
  std::optional<HttpResponse> response;
  try {
    // route is a plain function that reads the target before anything is awaited, so calling it
    // belongs inside the try as well.
    auto routing = route(request);
    response = co_await std::move(routing);
  } catch (const std::exception& error) {
    response = faultAnswer(error, log_, kComponent);
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  if (auto slow = watch.report(took)) log_.warn(kComponent, *slow);
  co_return std::move(*response);
}

asio::awaitable<HttpResponse> MarrowgateServer::route(const HttpRequest& request) {
  auto target = readTarget(request.target);
  if (!target) return readyResponse(noRoute(request.target));
  std::vector<std::string>& segments = target->segments;

  if (segments.size() == 1 && segments[0] == "mcp") return mcp_.answer(request);
  if (!segments.empty() && segments[0] == "app") return app_.answer(request, {segments.begin() + 1, segments.end()});
  // "/v1" alone is a single segment and gets the 404; at least one segment has to follow it.
  if (segments.size() < 2 || segments[0] != "v1") return readyResponse(noRoute(request.target));
  return routeRest(request, std::move(*target));
}

// The target is taken by value because route's own copy is gone by the time this coroutine is
// resumed.
asio::awaitable<HttpResponse> MarrowgateServer::routeRest(const HttpRequest& request, RequestTarget target) {
  JsonBody body = readJsonBody(request);
  if (body.state == JsonBody::State::tooLarge) co_return bodyTooLargeResponse();
  if (body.state == JsonBody::State::notJson) co_return failureResponse(400, "invalid", "The body is not JSON.");

  // Drops the "v1", so "/v1/a/b" reaches the REST endpoint as {"a", "b"}.
  target.segments.erase(target.segments.begin());
  RestAnswer answer = co_await rest_.handle(request.method, target.segments, target.query, body.value, request.caller);
  co_return jsonResponse(answer.status, answer.body);
}

}  // namespace marrowgate
