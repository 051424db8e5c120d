#include <gtest/gtest.h>

#include "server/local_answer.h"
#include "server/request_guard.h"
#include "server_fixture.h"

namespace marrowgate {
namespace {

TEST(RequestGuard, HostOriginAndFetchMetadata) {
  struct Case {
    std::optional<std::string_view> host, origin, fetchSite = std::nullopt;
    bool local;
  };
  // The server answers on 47311.
  const Case cases[] = {
      {"localhost:47311", std::nullopt, std::nullopt, true},
      {"127.0.0.1", "", std::nullopt, true},
      {"[::1]:47311", std::nullopt, std::nullopt, true},
      {"127.0.0.1:47311", "http://127.0.0.1:47311", "same-origin", true},
      {"127.0.0.1", "http://localhost:47311", std::nullopt, true},
      {"127.0.0.1", std::nullopt, "none", true},  // typed in the address bar
      // Pages of another port of this machine, or of another site.
      {"127.0.0.1:47311", "http://127.0.0.1:5173", std::nullopt, false},
      {"127.0.0.1:47311", "http://127.0.0.1", std::nullopt, false},
      {"127.0.0.1:47311", "https://localhost:47311", std::nullopt, false},
      {"127.0.0.1:47311", std::nullopt, "same-site", false},
      {"127.0.0.1:47311", std::nullopt, "cross-site", false},
      {"127.0.0.1:47311", "http://127.0.0.1:47311", "cross-site", false},
      {"LOCALHOST:47311", std::nullopt, std::nullopt, false},
      {"evil.example", std::nullopt, std::nullopt, false},
      {"127.0.0.1.evil.example", std::nullopt, std::nullopt, false},  // a rebinding attack's name
      {"localhost.:47311", std::nullopt, std::nullopt, false},
      {std::nullopt, std::nullopt, std::nullopt, false},
      {"", std::nullopt, std::nullopt, false},
      {"127.0.0.1", "null", std::nullopt, false},
      {"127.0.0.1", "https://evil.example", std::nullopt, false},
      {"127.0.0.1", "http://[::1]:47311", std::nullopt, false},
      {"127.0.0.1", "file://localhost", std::nullopt, false},
      // Names that only begin with a loopback name, and forms that URI
      // parsers read differently.
      {"127.0.0.1", "http://127.0.0.1.evil.example:47311", std::nullopt, false},
      {"127.0.0.1", "http://127.0.0.1:47311.evil.example", std::nullopt, false},
      {"127.0.0.1", "http://127.0.0.1:47311:47311", std::nullopt, false},
      {"127.0.0.1", "http://127.0.0.1:047311", std::nullopt, false},
      {"127.0.0.1", "http://127.0.0.1:47311/", std::nullopt, false},
      {"127.0.0.1", "http://127.0.0.1:47311?x", std::nullopt, false},
      {"127.0.0.1", "http://127.0.0.1:47311#x", std::nullopt, false},
      {"127.0.0.1", "http://127.0.0.1:", std::nullopt, false},
      {"127.0.0.1", "http://evil.example@127.0.0.1:47311", std::nullopt, false},
      {"127.0.0.1", "http://127.0.0.1:47311@evil.example", std::nullopt, false},
      {"127.0.0.1", "http://0x7f.1:47311", std::nullopt, false},
      {"127.0.0.1", "http://127.1:47311", std::nullopt, false},
      {"127.0.0.1", "http://localhost.:47311", std::nullopt, false},
      {"127.0.0.1:47311x", std::nullopt, std::nullopt, false},
      {"127.0.0.1:", std::nullopt, std::nullopt, false},
      {"localhost:47311/evil", std::nullopt, std::nullopt, false},
      {"[::1]x", std::nullopt, std::nullopt, false},
      {"[::1].evil.example", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    HttpRequest asked;
    if (c.host) asked.host = std::string(*c.host);
    if (c.origin) asked.origin = std::string(*c.origin);
    if (c.fetchSite) asked.fetchSite = std::string(*c.fetchSite);
    asked.serverPort = 47311;
    EXPECT_EQ(isLocalRequest(asked), c.local)
        << c.host.value_or("(none)") << " / " << c.origin.value_or("(none)") << " / " << c.fetchSite.value_or("(none)");
  }
  // A request whose port is not known is the server's own page only when no
  // Origin says otherwise.
  HttpRequest unknownPort = testing::request("GET", "/v1/health");
  unknownPort.serverPort = 0;
  EXPECT_TRUE(isLocalRequest(unknownPort));
  unknownPort.origin = "http://127.0.0.1:47311";
  EXPECT_FALSE(isLocalRequest(unknownPort));
}

// What a page may post without asking first is never taken.
TEST(RequestGuard, BodiesMustBeSentAsJson) {
  struct Case {
    std::optional<std::string_view> contentType;
    std::string_view body;
    bool taken;
  };
  const Case cases[] = {
      {"application/json", "{}", true},
      {"Application/JSON; charset=utf-8", "{}", true},
      {std::nullopt, "", true},
      {"text/plain", "", true},
      {std::nullopt, "{}", false},
      {"text/plain", "{}", false},
      {"text/plain; charset=utf-8", "{}", false},
      {"application/x-www-form-urlencoded", "{}", false},
      {"multipart/form-data; boundary=x", "{}", false},
      {"application/jsonx", "{}", false},
  };
  for (const auto& c : cases) {
    HttpRequest asked = testing::request("POST", "/v1/cards", std::string(c.body));
    asked.contentType.reset();
    if (c.contentType) asked.contentType = std::string(*c.contentType);
    EXPECT_EQ(isJsonOrNoBody(asked), c.taken) << c.contentType.value_or("(none)") << " / " << c.body;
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
  large.contentType = "application/json";
  large.bodyTooLarge = true;
  auto tooLarge = send(large);
  EXPECT_EQ(tooLarge.status, 413);
  EXPECT_EQ(tooLarge.body,
            R"({"error":{"kind":"invalid","message":"The request body is larger than 1048576 bytes."}})");
}

}  // namespace
}  // namespace marrowgate
