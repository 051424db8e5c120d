/*
 * Checks what callers are told while an update is under way, in the form each kind of caller
 * reads. Plain paths get a 503 with an error object, MCP tool calls get a tool result marked as an
 * error, and other MCP requests get a JSON-RPC error. The fixture fixes both the notice and the
 * clock, so the times in the answers do not depend on when the tests run.
 */
#include <gtest/gtest.h>

#include "core/base/time_format.h"
#include "server/update_gap_server.h"
#include "server_fixture.h"

namespace marrowgate {
namespace {

using testing::jsonOf;

class Gap : public ::testing::Test {
 protected:
  // The clock stands at 10:00, two minutes after the update started and five before it is due
  // back.
  Gap() : gap_(notice(), Log(folder_ / "marrowgate.log"), [] { return *tryParseTime("2026-12-16T10:00:00+00:00"); }) {}

  static UpdateNotice notice() {
    UpdateNotice notice;
    notice.id = "u1";
    notice.started = "2026-12-16T09:58:00+00:00";
    notice.backBy = "2026-12-16T10:05:00+00:00";
    return notice;
  }

  HttpResponse send(std::string method, std::string target, std::string body = {}) {
    return testing::runLoop(gap_.answer(testing::request(std::move(method), std::move(target), std::move(body))));
  }

  // Names are compared exactly, so the header must be in lower case. "(none)" keeps a missing
  // header apart from an empty one.
  static std::string retryAfter(const HttpResponse& response) {
    for (const auto& [name, value] : response.headers) {
      if (name == "retry-after") return value;
    }
    return "(none)";
  }

  // Declared before gap_, whose constructor takes the log's path from it.
  testing::TempFolder folder_;
  UpdateGapServer gap_;
};

TEST_F(Gap, RestAndOtherPathsGetTheUpdatingFailure) {
  // GET /mcp counts as a plain path here, and an unknown path gets 503 rather than 404.
  for (auto [method, target] : {std::pair{"GET", "/v1/health"}, std::pair{"GET", "/mcp"}, std::pair{"PUT", "/x"}}) {
    auto response = send(method, target);
    EXPECT_EQ(response.status, 503) << target;
    // Not the time left: back_by is 300 seconds away on the fixed clock.
    EXPECT_EQ(retryAfter(response), "120");
    auto error = jsonOf(response).at("error");
    EXPECT_EQ(error.at("kind"), "updating");
    EXPECT_EQ(error.at("back_by"), "2026-12-16T10:05:00+00:00");
    EXPECT_TRUE(error.at("message").as_string().ends_with(": call Marrowgate again then."));
  }
}

TEST_F(Gap, McpCallsAreToolErrorsAndOtherMethodsRpcErrors) {
  auto call = send("POST", "/mcp", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_card"}})");
  EXPECT_EQ(call.status, 200);
  auto result = jsonOf(call).at("result");
  EXPECT_EQ(result.at("isError"), true);
  EXPECT_EQ(result.at("content").at(0).at("text"), boost::json::value(gap_.updatingMessage()));
  EXPECT_EQ(result.at("structuredContent").at("error").at("kind"), "updating");

  // Each request in the batch gets its own answer, in order. The tool call alone would give 200,
  // but this mixed batch gives 503.
  auto batch =
      send("POST", "/mcp",
           R"([{"jsonrpc":"2.0","id":1,"method":"tools/call"},{"jsonrpc":"2.0","id":2,"method":"tools/list"}])");
  EXPECT_EQ(batch.status, 503);
  auto answers = jsonOf(batch).as_array();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(answers[0].as_object().contains("result"));
  EXPECT_EQ(answers[1].at("error").at("code"), -32000);
  EXPECT_EQ(answers[1].at("error").at("data").at("kind"), "updating");

  // A notification carries no id and "{" does not parse, so there is no id to answer to: the body
  // stays empty, but retry-after is still sent.
  for (std::string body :
       {std::string(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), std::string("{")}) {
    auto quiet = send("POST", "/mcp", body);
    EXPECT_EQ(quiet.status, 202) << body;
    EXPECT_EQ(quiet.body, "");
    EXPECT_EQ(retryAfter(quiet), "120");
  }
}

TEST(GapWithoutNotice, SaysTwoMinutesAndHasNoBackBy) {
  testing::TempFolder folder;
  UpdateGapServer gap(std::nullopt, Log(folder / "marrowgate.log"));
  EXPECT_EQ(gap.updatingMessage(), "Marrowgate is updating; reconnect in about 2 minutes.");
  EXPECT_FALSE(gap.updatingError().contains("back_by"));
  auto foreign = testing::request("GET", "/v1/health");
  // A foreign host is refused before anything about the update is said, so not even retry-after is
  // sent.
  foreign.host = "evil.example";
  auto refused = testing::runLoop(gap.answer(foreign));
  EXPECT_EQ(refused.status, 403);
  EXPECT_TRUE(refused.headers.empty());
}

}  // namespace
}  // namespace marrowgate
