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
  std::string_view path = target.substr(0, target.find('?'));
  return failureResponse(404, "notFound", fmt::format("No route {}.", path));
}

}  // namespace

MarrowgateServer::MarrowgateServer(BoardFile boardFile, Log log, MarrowgateService::Clock clock, AppSupport app,
                                   CallerLaneTie tieLane)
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
    auto ringing = [](std::shared_ptr<platform::FileChangeWaiter> changes,
                      std::shared_ptr<WaitBell> bell) -> asio::awaitable<void> {
      while (co_await changes->next()) bell->ring();
    };
    asio::co_spawn(executor, ringing(changes_, service_.waitBell()), asio::detached);
  }
  listener.value()->start([this](HttpRequest request) { return answer(std::move(request)); });
  log_.info(kComponent, fmt::format("listening on http://127.0.0.1:{}", listener.value()->port()));
  auto cleared = co_await service_.clearUpdateNotice();
  if (!cleared) log_.warn(kComponent, "the update notice stays: " + cleared.failure().message);
  co_return listener;
}

asio::awaitable<HttpResponse> MarrowgateServer::answer(HttpRequest request) {
  const HttpHandler routing = [this](HttpRequest local) { return route(std::move(local)); };
  const SlowRequestWatch watch(request);
  const auto began = std::chrono::steady_clock::now();
  HttpResponse response = co_await answerLocally(std::move(request), log_, kComponent, routing);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  if (auto slow = watch.report(took)) log_.warn(kComponent, *slow);
  co_return response;
}

asio::awaitable<HttpResponse> MarrowgateServer::route(HttpRequest request) {
  auto target = readTarget(request.target);
  if (!target) co_return noRoute(request.target);
  std::vector<std::string>& segments = target->segments;

  if (segments.size() == 1 && segments[0] == "mcp") co_return co_await mcp_.answer(request);
  if (!segments.empty() && segments[0] == "app") {
    const std::vector<std::string> rest(segments.begin() + 1, segments.end());
    co_return co_await app_.answer(request, rest);
  }
  if (segments.size() < 2 || segments[0] != "v1") co_return noRoute(request.target);

  JsonBody body = readJsonBody(request);
  if (body.state == JsonBody::State::tooLarge) co_return bodyTooLargeResponse();
  if (body.state == JsonBody::State::notJson) co_return failureResponse(400, "invalid", "The body is not JSON.");

  segments.erase(segments.begin());
  RestAnswer answer = co_await rest_.handle(request.method, segments, target->query, body.value, request.caller);
  co_return jsonResponse(answer.status, answer.body);
}

}  // namespace marrowgate
