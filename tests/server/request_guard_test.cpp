#include <gtest/gtest.h>

#include "server/local_answer.h"
#include "server/request_guard.h"
#include "server_fixture.h"

namespace marrowgate {
namespace {

TEST(RequestGuard, HostAndOrigin) {
  struct Case {
    std::optional<std::string_view> host, origin;
    bool local;
  };
  const Case cases[] = {
      {"localhost:47311", std::nullopt, true},
      {"127.0.0.1", "", true},
      {"[::1]:47311", std::nullopt, true},
      {"127.0.0.1:47311", "http://127.0.0.1:5173", true},
      {"127.0.0.1:47311", "https://localhost", true},
      {"LOCALHOST:47311", std::nullopt, false},
      {"evil.example", std::nullopt, false},
      {"127.0.0.1.evil.example", std::nullopt, false},  // a rebinding attack's name
      {"localhost.:47311", std::nullopt, false},
      {std::nullopt, std::nullopt, false},
      {"", std::nullopt, false},
      {"127.0.0.1", "null", false},
      {"127.0.0.1", "https://evil.example", false},
      {"127.0.0.1", "http://[::1]:47311", false},
      {"127.0.0.1", "file://localhost", false},
      {"127.0.0.1", "http://localhost.evil.example", false},
      // Names that only begin with a loopback name, and forms that URI
      // parsers read differently.
      {"127.0.0.1", "http://127.0.0.1.evil.example", false},
      {"127.0.0.1", "http://127.0.0.1x", false},
      {"127.0.0.1", "https://127.0.0.1.attacker.example", false},
      {"127.0.0.1", "http://127.0.0.1:80.evil.example", false},
      {"127.0.0.1", "http://127.0.0.1:80:80", false},
      {"127.0.0.1", "http://127.0.0.1%2e", false},
      {"127.0.0.1", "http://127.0.0.1/", false},
      {"127.0.0.1", "http://127.0.0.1?x", false},
      {"127.0.0.1", "http://127.0.0.1#x", false},
      {"127.0.0.1", "http://127.0.0.1:", false},
      {"127.0.0.1", "http://evil.example@127.0.0.1", false},
      {"127.0.0.1", "http://127.0.0.1@evil.example", false},
      {"127.0.0.1", "http://127.0.0.1\\@evil.example", false},
      {"127.0.0.1", "http://0x7f.1", false},
      {"127.0.0.1", "http://2130706433", false},
      {"127.0.0.1", "http://127.1", false},
      {"127.0.0.1", "http://localhost.", false},
      {"127.0.0.1", "http://localhost:47311", true},
      {"127.0.0.1:47311x", std::nullopt, false},
      {"127.0.0.1:", std::nullopt, false},
      {"localhost:47311/evil", std::nullopt, false},
      {"[::1]x", std::nullopt, false},
      {"[::1].evil.example", std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isLocalRequest(c.host, c.origin), c.local)
        << c.host.value_or("(none)") << " / " << c.origin.value_or("(none)");
  }
}

TEST(JsonBody, States) {
  auto stateOf = [](std::string body) { return readJsonBody(testing::request("POST", "/", std::move(body))).state; };
  EXPECT_EQ(stateOf(" \r\n\t "), JsonBody::State::none);
  EXPECT_EQ(stateOf(""), JsonBody::State::none);
  EXPECT_EQ(stateOf("\"\xc3\x28\""), JsonBody::State::notJson);
  EXPECT_EQ(stateOf("{\"a\":1} x"), JsonBody::State::notJson);
  EXPECT_EQ(stateOf("[1]"), JsonBody::State::value);
  auto large = testing::request("POST", "/", "{}");
  large.bodyTooLarge = true;
  EXPECT_EQ(readJsonBody(large).state, JsonBody::State::tooLarge);
}

class Guarded : public testing::ServerFixture {};

TEST_F(Guarded, ForeignRequestsAreRefusedBeforeAnythingRuns) {
  auto foreign = testing::request("POST", "/v1/sessions", R"({"project":"p","name":"n"})");
  foreign.origin = "https://evil.example";
  auto refused = send(foreign);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body, R"({"error":{"kind":"forbidden","message":"Only local clients may use Marrowgate."}})");
  foreign.origin.reset();
  foreign.host.reset();
  EXPECT_EQ(send(foreign).status, 403);
  EXPECT_EQ(boardText(), "");

  auto large = testing::request("POST", "/v1/cards");
  large.bodyTooLarge = true;
  auto tooLarge = send(large);
  EXPECT_EQ(tooLarge.status, 413);
  EXPECT_EQ(tooLarge.body,
            R"({"error":{"kind":"invalid","message":"The request body is larger than 1048576 bytes."}})");
}

}  // namespace
}  // namespace marrowgate
