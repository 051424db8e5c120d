#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>

#include "server_fixture.h"

namespace marrowgate {
namespace {

namespace json = boost::json;
using testing::jsonOf;

class Rest : public testing::ServerFixture {
 protected:
  std::string registered() {
    auto response = send("POST", "/v1/sessions", R"({"project":"p","name":"n"})");
    EXPECT_EQ(response.status, 201);
    return std::string(jsonOf(response).at("session").as_string());
  }
  std::string addedCard() {
    auto response = send("POST", "/v1/cards", R"({"session":"p/n","kind":"note","title":"Read"})");
    EXPECT_EQ(response.status, 201) << response.body;
    return std::string(jsonOf(response).at("card").as_string());
  }
};

TEST_F(Rest, RefusalsAndTheirStatus) {
  registered();
  const std::string timeoutMessage =
      R"({"error":{"kind":"invalid","message":"\"timeout\" is a whole number of seconds, 1 or more."}})";
  struct Case {
    std::string method, target, body;
    int status;
    std::string answer;
  };
  const Case cases[] = {
      {"POST", "/v1/work", R"({"session":"p/n","title":"T","after":[]})", 400,
       R"({"error":{"kind":"invalid","message":"\"start_eta_seconds\", \"duration_seconds\", \"after\", \"not_before\", )"
       R"(\"waits_on_user\" and \"after_card\" are for queued work: add \"queued\": true."}})"},
      {"GET", "/v1/cards/c1/wait?timeout=0", "", 400, timeoutMessage},
      {"GET", "/v1/cards/c1/wait?timeout=-5", "", 400, timeoutMessage},
      {"GET", "/v1/cards/c1/wait?timeout=1.5", "", 400, timeoutMessage},
      {"GET", "/v1/cards/c1/wait?timeout=", "", 400, timeoutMessage},
      {"GET", "/v1/screenshots?undelivered=yes", "", 400,
       R"({"error":{"kind":"invalid","message":"\"undelivered\" is true or false."}})"},
      {"POST", "/v1/cards", "[1,2]", 400,
       R"({"error":{"kind":"invalid","message":"\"kind\" is required: a non-empty string."}})"},
      {"POST", "/v1/cards", "{\"kind\":", 400, R"({"error":{"kind":"invalid","message":"The body is not JSON."}})"},
      {"POST", "/v1/cards", "\"\xc3\x28\"", 400, R"({"error":{"kind":"invalid","message":"The body is not JSON."}})"},
      {"PUT", "/v1/cards", "", 404, R"({"error":{"kind":"notFound","message":"No route PUT /v1/cards."}})"},
      {"GET", "/v1/sessions", "", 404, R"({"error":{"kind":"notFound","message":"No route GET /v1/sessions."}})"},
      {"GET", "/v1/cards/c1/answer", "", 404,
       R"({"error":{"kind":"notFound","message":"No route GET /v1/cards/c1/answer."}})"},
      {"GET", "/", "", 404, R"({"error":{"kind":"notFound","message":"No route /."}})"},
      {"GET", "/v1", "", 404, R"({"error":{"kind":"notFound","message":"No route /v1."}})"},
      {"POST", "/mcp/", "", 404, R"({"error":{"kind":"notFound","message":"No route /mcp/."}})"},
      {"GET", "/v1/cards/missing?session=p/n", "", 404,
       R"({"error":{"kind":"notFound","message":"No card missing on the board."}})"},
      {"POST", "/v1/work/w9/finish", "", 404, ""},
      // A byte that is not UTF-8 in the path is not echoed as it is.
      {"GET", "/v1/cards/%FFx?session=p/n", "", 404,
       "{\"error\":{\"kind\":\"notFound\",\"message\":\"No card \xEF\xBF\xBDx on the board.\"}}"},
  };
  std::string before = boardText();
  for (const auto& c : cases) {
    auto response = send(c.method, c.target, c.body);
    EXPECT_EQ(response.status, c.status) << c.method << " " << c.target;
    if (!c.answer.empty()) {
      EXPECT_EQ(response.body, c.answer) << c.method << " " << c.target;
    }
    EXPECT_TRUE(response.json);
  }
  EXPECT_EQ(boardText(), before);
}

TEST_F(Rest, SuccessesCarryTheCallersNotices) {
  EXPECT_EQ(send("GET", "/v1/health").body, R"({"name":"marrowgate","version":"0.2.9"})");
  registered();
  std::string card = addedCard();
  auto board = server_.service().boardFile();
  ASSERT_TRUE(testing::runLoop(board.apply([&](const Board& b) -> Result<Board> {
                Board next = b;
                next.cards.edit()[0].status = CardStatus::dismissed;
                next.cards.edit()[0].unread = true;
                return next;
              })).ok());
  // A failure hands nothing over.
  auto failed = send("GET", "/v1/cards/missing?session=p/n");
  EXPECT_EQ(failed.body.find("marrowgate"), std::string::npos);

  auto health = jsonOf(send("GET", "/v1/health?session=p/n")).as_object();
  ASSERT_TRUE(health.contains("marrowgate")) << util::writeJson(health);
  EXPECT_EQ(health.at("marrowgate").at("answers").at(0).at("card"), json::value(card));
  EXPECT_FALSE(jsonOf(send("GET", "/v1/health?session=p/n")).as_object().contains("marrowgate"));

  auto removed = send("DELETE", "/v1/cards/" + card);
  EXPECT_EQ(removed.status, 200);
  EXPECT_EQ(removed.body, R"({"card":")" + card + R"(","session":"p/n","removed":true})");
}

TEST_F(Rest, WorkRoutes) {
  registered();
  auto started = send("POST", "/v1/work", R"({"session":"p/n","title":"Build","eta_seconds":60})");
  ASSERT_EQ(started.status, 201) << started.body;
  std::string id(jsonOf(started).at("work").as_string());
  auto queued = send("POST", "/v1/work", R"({"session":"p/n","title":"Ship","queued":true,"after":[")" + id + R"("]})");
  ASSERT_EQ(queued.status, 201) << queued.body;
  EXPECT_EQ(jsonOf(queued).at("state"), "queued");
  std::string next(jsonOf(queued).at("work").as_string());

  EXPECT_EQ(jsonOf(send("PATCH", "/v1/work/" + id, R"({"progress":0.25})")).at("progress"), 0.25);
  EXPECT_EQ(jsonOf(send("POST", "/v1/work/" + id + "/requeue", R"({"subtask":"waits on a lock"})")).at("state"),
            "queued");
  EXPECT_EQ(jsonOf(send("POST", "/v1/work/" + id + "/begin", "{}")).at("state"), "running");
  EXPECT_EQ(jsonOf(send("POST", "/v1/work/" + id + "/finish", R"({"words":"ok"})")).at("state"), "done");
  EXPECT_EQ(send("POST", "/v1/work/" + next + "/finish").status, 200);
  EXPECT_EQ(jsonOf(send("GET", "/v1/work?session=p/n")).at("work").as_array().size(), 2u);
  EXPECT_EQ(jsonOf(send("GET", "/v1/work?session=")).at("work").as_array().size(), 0u);
  EXPECT_EQ(send("GET", "/v1/work/estimates/build").status, 200);
  EXPECT_EQ(send("DELETE", "/v1/sessions/p%2Fn").body, R"({"goodbye":"p/n","session":"p/n","state":"gone"})");
}

TEST_F(Rest, AWaitAnswersOnceTheCardIsActedOn) {
  registered();
  std::string card = addedCard();
  auto board = server_.service().boardFile();
  auto waited = testing::runLoop([&]() -> boost::asio::awaitable<HttpResponse> {
    auto executor = co_await boost::asio::this_coro::executor;
    boost::asio::co_spawn(
        executor,
        [&]() -> boost::asio::awaitable<void> {
          boost::asio::steady_timer pause(executor, std::chrono::milliseconds(700));
          co_await pause.async_wait(boost::asio::use_awaitable);
          auto done = co_await board.apply([&](const Board& b) -> Result<Board> {
            Board next = b;
            next.cards.edit()[0].status = CardStatus::dismissed;
            return next;
          });
          EXPECT_TRUE(done.ok());
        },
        boost::asio::detached);
    co_return co_await server_.answer(testing::request("GET", "/v1/cards/" + card + "/wait?timeout=20"));
  }());
  EXPECT_EQ(waited.status, 200);
  EXPECT_EQ(jsonOf(waited).at("state"), "dismissed");
}

}  // namespace
}  // namespace marrowgate
