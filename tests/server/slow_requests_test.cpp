/*
 * Checks when a request is logged as slow and what that line says. A table hands made-up durations
 * straight to the watch, so no time passes there. The second test sends real requests through the
 * server on one event loop, with spawned coroutines playing the other writer and the user, and
 * then reads the log file. Its delays are real and have to exceed the 500 ms limit that the table
 * pins.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "server/slow_requests.h"
#include "server_fixture.h"

namespace marrowgate {
namespace {

namespace asio = boost::asio;
using std::chrono::milliseconds;

TEST(SlowRequestWatch, TellsTheRouteOfASlowRequestButNeverAWait) {
  struct Case {
    const char* method;
    const char* target;
    const char* body;
    int took;
    std::optional<std::string> line;
  };
  // The limit is strict: 500 ms gives no line, 501 ms gives one. The line leaves out the query, so
  // ?session=p%2Fn is not logged. Waits are told by their route or, under /mcp, by the tool's
  // name, and stay silent however long they took. A body that is not JSON leaves just the method
  // and path.
  const Case cases[] = {
      {"POST", "/v1/cards", "{}", 500, std::nullopt},
      {"POST", "/v1/cards", "{}", 501, "slow request: POST /v1/cards took 501 ms"},
      {"GET", "/v1/cards/c-1/wait?timeout=20", "", 9000, std::nullopt},
      {"GET", "/v1/cards/c-1?session=p%2Fn", "", 900, "slow request: GET /v1/cards/c-1 took 900 ms"},
      {"GET", "/app/api/events", "", 60000, std::nullopt},
      {"GET", "/app/api/board", "", 700, "slow request: GET /app/api/board took 700 ms"},
      {"POST", "/mcp", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"wait_for_card"}})", 9000,
       std::nullopt},
      {"POST", "/mcp", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"add_card"}})", 800,
       "slow request: POST /mcp tools/call add_card took 800 ms"},
      {"POST", "/mcp", R"({"jsonrpc":"2.0","id":1,"method":"initialize"})", 800,
       "slow request: POST /mcp initialize took 800 ms"},
      {"POST", "/mcp", "not json", 800, "slow request: POST /mcp took 800 ms"},
  };
  for (const Case& c : cases) {
    const HttpRequest asked = testing::request(c.method, c.target, c.body);
    SlowRequestWatch watch(asked);
    EXPECT_EQ(watch.report(milliseconds(c.took)), c.line) << c.method << " " << c.target << " " << c.body;
  }
}

class SlowRequests : public testing::ServerFixture {};

TEST_F(SlowRequests, AChangeKeptWaitingOnTheLockIsLoggedAndAWaitOnACardIsNot) {
  ASSERT_EQ(send("POST", "/v1/sessions", R"({"project":"p","name":"n"})").status, 201);
  HttpResponse added = send("POST", "/v1/cards", R"({"session":"p/n","kind":"note","title":"Read"})");
  ASSERT_EQ(added.status, 201);
  // The id is copied out because jsonOf returns a temporary and added is assigned again below.
  const std::string card(testing::jsonOf(added).at("card").as_string());

  // Another writer holds the lock for 700 ms while a card is added; then
  // the user acts 700 ms into a wait on a card.
  const auto lock = folder_ / "board.json.lock";
  std::ofstream(lock) << "another writer";
  auto board = server_.service().boardFile();
  HttpResponse waited;
  testing::runLoop([&]() -> asio::awaitable<bool> {
    auto executor = co_await asio::this_coro::executor;
    // Has to be started before the add: the add waits for the lock file to go, and its co_await
    // lets this timer run meanwhile.
    asio::co_spawn(
        executor,
        [&]() -> asio::awaitable<void> {
          asio::steady_timer pause(executor, milliseconds(700));
          co_await pause.async_wait(asio::use_awaitable);
          std::filesystem::remove(lock);
        },
        asio::detached);
    added = co_await server_.answer(
        testing::request("POST", "/v1/cards", R"({"session":"p/n","kind":"note","title":"Later"})"));
    // Started after the add has returned, so its 700 ms fall within the wait on the card. They too
    // are over the limit, so the wait's absence from the log cannot come from its being short.
    asio::co_spawn(
        executor,
        [&]() -> asio::awaitable<void> {
          asio::steady_timer pause(executor, milliseconds(700));
          co_await pause.async_wait(asio::use_awaitable);
          auto done = co_await board.apply([](const Board& b) -> Result<Board> {
            Board next = b;
            next.cards.edit()[0].status = CardStatus::dismissed;
            return next;
          });
          EXPECT_TRUE(done.ok());
        },
        asio::detached);
    waited = co_await server_.answer(testing::request("GET", "/v1/cards/" + card + "/wait?timeout=20"));
    co_return true;
  }());
  EXPECT_EQ(added.status, 201);
  EXPECT_EQ(waited.status, 200);

  const std::string log = testing::slurp(folder_ / "marrowgate.log");
  const std::string told = "slow request: POST /v1/cards took ";
  const auto at = log.find(told);
  ASSERT_NE(at, std::string::npos) << log;
  // stoi stops at the space before ms, so a line ending in "took 712 ms" is read as 712.
  EXPECT_GE(std::stoi(log.substr(at + told.size())), 700) << log;
  EXPECT_EQ(log.find("/wait"), std::string::npos) << log;
}

}  // namespace
}  // namespace marrowgate
