/*
 * Drives the MCP endpoint from raw HTTP answers up to whole tool calls. Most tests go through the
 * fixture's helpers at one of three depths: send gives the status, headers and body text, rpc
 * gives the parsed JSON-RPC answer, and tool gives the structured content of a tool's result with
 * its error flag. The tests that need state build it by calling the tools in order, registering a
 * session before adding cards or work to it. Two tests go past the helpers: one edits the stored
 * board directly to stand in for the user, the other builds its own endpoint to watch which lanes
 * get tied to a socket.
 */
#include <tuple>

#include <gtest/gtest.h>

#include "platform/texts.h"
#include "server/guide.h"
#include "server/mcp_endpoint.h"
#include "server/mcp_tools.h"
#include "server_fixture.h"

namespace marrowgate {
namespace {

namespace json = boost::json;
using testing::jsonOf;

// Adds nothing to the fixture but the suite's name. GoogleTest builds a new fixture object for
// each test, so a test registers whatever session it needs itself.
class Mcp : public testing::ServerFixture {};

TEST_F(Mcp, TransportAnswers) {
  // A notification alone, or a batch of nothing to answer: 202 and no body.
  for (std::string_view body : {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "[]",
                                R"([{"jsonrpc":"2.0","method":"a"},{"jsonrpc":"2.0","method":"b"}])"}) {
    auto response = send("POST", "/mcp", std::string(body));
    EXPECT_EQ(response.status, 202) << body;
    EXPECT_EQ(response.body, "") << body;
  }
  auto get = send("GET", "/mcp");
  EXPECT_EQ(get.status, 405);
  // ASSERT rather than EXPECT, because the next line indexes the first header and would read past
  // an empty list.
  ASSERT_EQ(get.headers.size(), 1u);
  EXPECT_EQ(get.headers[0], (std::pair<std::string, std::string>{"allow", "POST"}));
  EXPECT_EQ(get.body, "");

  // Three bodies that are not JSON: an object cut short, nothing at all, and bytes that are not
  // valid UTF-8. No id can be read from them, so the error carries a null id.
  for (std::string_view body : {"{", "", "\xff\xfe"}) {
    auto broken = send("POST", "/mcp", std::string(body));
    EXPECT_EQ(broken.status, 400);
    EXPECT_EQ(broken.body, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})");
  }
  // No large body is sent here: the flag on the request is what says the body was over the limit,
  // and the endpoint has to turn it into a 413.
  auto tooLarge = testing::request("POST", "/mcp");
  tooLarge.bodyTooLarge = true;
  EXPECT_EQ(send(tooLarge).status, 413);
}

TEST_F(Mcp, EnvelopeErrors) {
  // One message and the exact text of its answer. The text is compared as a whole, so the order of
  // keys in the answer counts too.
  struct Case {
    std::string_view message;
    std::string_view answer;  // empty: no answer
  };
  // The rows differ in which id comes back. A wrong "jsonrpc" version loses the id, so 7 becomes
  // null, while a method that is not a string keeps its 7. An id given as null still marks a
  // request and is answered, whereas a message with no id gets no answer even when its method is
  // malformed, as the last row shows.
  const Case cases[] = {
      {R"({"jsonrpc":"1.0","id":7,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"([1])", ""},  // placeholder replaced below: a batch element that is not an object
      {R"({"jsonrpc":"2.0","id":7,"method":5})",
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", R"({"jsonrpc":"2.0","id":null,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":"x","method":"server/discover"})",
       R"({"jsonrpc":"2.0","id":"x","error":{"code":-32601,"message":"Method not found: server/discover"}})"},
      {R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"nope"}})",
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"Unknown tool: nope"}})"},
      {R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{}})",
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"Unknown tool: null"}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"prompts/get","params":{"name":7}})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"Unknown prompt: 7"}})"},
      {R"({"jsonrpc":"2.0","id":4,"method":"resources/read","params":{"uri":"file:///etc/passwd"}})",
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32002,"message":"Resource not found: file:///etc/passwd"}})"},
      {R"({"jsonrpc":"2.0","method":5})", ""},
  };
  for (const auto& c : cases) {
    // This row's empty answer would be taken below to mean a 202, so it is checked here and
    // skipped. The error comes inside an array, since a batch of one is still answered as a batch.
    if (c.message == "[1]") {
      auto response = send("POST", "/mcp", "[1]");
      EXPECT_EQ(response.body, R"([{"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}}])");
      continue;
    }
    auto response = send("POST", "/mcp", std::string(c.message));
    if (c.answer.empty()) {
      EXPECT_EQ(response.status, 202) << c.message;
    } else {
      EXPECT_EQ(response.status, 200) << c.message;
      EXPECT_EQ(response.body, c.answer) << c.message;
    }
  }
}

TEST_F(Mcp, InitializeNegotiatesTheVersionAndKeepsNoState) {
  // Each call is a complete initialize on the same server, so an earlier version asked for must
  // not show in a later answer.
  auto asked = [&](json::value version) {
    return rpc("initialize", {{"protocolVersion", version}}).at("result").as_object();
  };
  EXPECT_EQ(asked("2025-03-26").at("protocolVersion"), "2025-03-26");
  EXPECT_EQ(asked("2024-11-05").at("protocolVersion"), "2024-11-05");
  // A version the server does not know is answered with 2025-06-18 instead of an error, and so is
  // a null one below.
  EXPECT_EQ(asked("1999-01-01").at("protocolVersion"), "2025-06-18");
  auto result = asked(nullptr);
  EXPECT_EQ(result.at("protocolVersion"), "2025-06-18");
  EXPECT_EQ(util::writeJson(result.at("capabilities")),
            R"({"tools":{"listChanged":false},"resources":{"listChanged":false,"subscribe":false},)"
            R"("prompts":{"listChanged":false}})");
  // The name and version are pinned as text, so a change to the version the server reports has to
  // be made here as well.
  EXPECT_EQ(util::writeJson(result.at("serverInfo")), R"({"name":"marrowgate","version":"0.2.9"})");
  std::string instructions(result.at("instructions").as_string());
  // Fourteen line breaks make fifteen lines, as the text ends in a full stop and not in a line
  // break.
  EXPECT_EQ(std::count(instructions.begin(), instructions.end(), '\n'), 14);
  EXPECT_TRUE(instructions.starts_with("Marrowgate is the user's window onto every agent session"));
  EXPECT_TRUE(instructions.ends_with("save it only if they agree."));
}

TEST_F(Mcp, ToolsAreListedInOrderWithClosedSchemas) {
  // auto copies the array out of the answer, so the indexing further down does not hang on a
  // temporary.
  auto tools = rpc("tools/list", {}).at("result").at("tools").as_array();
  std::vector<std::string> names;
  for (const auto& tool : tools) {
    names.emplace_back(tool.at("name").as_string());
    const auto& schema = tool.at("inputSchema").as_object();
    EXPECT_EQ(schema.at("type"), "object");
    EXPECT_EQ(schema.at("additionalProperties"), false);
    // With additional properties refused, a required name missing from the properties could never
    // be given, and no call would fit the schema.
    for (const auto& required : schema.at("required").as_array()) {
      EXPECT_TRUE(schema.at("properties").as_object().contains(required.as_string())) << names.back();
    }
  }
  // The order is part of the check, and the indexes below rely on it: 1 is add_card, 7 is
  // update_work and 8 is queue_work. A tool put in earlier in the list shifts them.
  EXPECT_EQ(names,
            (std::vector<std::string>{"register", "add_card", "list_cards", "get_card", "wait_for_card", "remove_card",
                                      "start_work", "update_work", "queue_work", "begin_work", "requeue_work",
                                      "finish_work", "list_work", "estimate_work", "list_screenshots",
                                      "mark_screenshot_delivered", "confirm_live", "goodbye", "get_guide"}));
  // The platform's forms of the shell and of the example path.
  EXPECT_NE(tools[1]
                .at("description")
                .as_string()
                .find("\"launch\": a " + std::string(platform::texts::kShellName) + " command the user starts"),
            std::string::npos);
  EXPECT_EQ(tools[1]
                .at("inputSchema")
                .at("properties")
                .at("images")
                .at("items")
                .at("properties")
                .at("path")
                .at("description")
                .as_string(),
            "The absolute path of a PNG or JPEG file on this machine, such as " +
                std::string(platform::texts::kExampleImagePath) + ". No network paths.");
  // Only update_work tells of clearing the time with an empty string; the same property of
  // queue_work, checked next, must end without that sentence.
  EXPECT_TRUE(tools[7]
                  .at("inputSchema")
                  .at("properties")
                  .at("not_before")
                  .at("description")
                  .as_string()
                  .ends_with("not start. An empty string clears it."));
  EXPECT_TRUE(tools[8]
                  .at("inputSchema")
                  .at("properties")
                  .at("not_before")
                  .at("description")
                  .as_string()
                  .ends_with("not start."));
}

// A known tool that fails answers with a result whose isError is true, unlike an unknown tool
// name, which gets a JSON-RPC error with code -32602.
TEST_F(Mcp, ToolFailuresAreResultsMarkedAsErrors) {
  auto answer = rpc("tools/call", {{"name", "add_card"}, {"arguments", {{"session", "p/n"}, {"kind", "note"}}}});
  const auto& result = answer.at("result").as_object();
  EXPECT_EQ(result.at("isError"), true);
  const std::string expected = R"({"error":{"kind":"invalid","message":"\"title\" is required: a non-empty string."}})";
  EXPECT_EQ(util::writeJson(result.at("structuredContent")), expected);
  // The same failure is given twice, once as structured content and once as text. Writing the
  // expected JSON as a JSON string adds the quotes and escapes it has inside the text field.
  EXPECT_EQ(util::writeJson(result.at("content")),
            R"([{"type":"text","text":)" + util::writeJson(json::string(expected)) + "}]");

  // Starts false, so the check after the first call passes only if that call set it.
  bool isError = false;
  EXPECT_EQ(tool("wait_for_card", {{"card", "c"}, {"timeout_seconds", 0}}, &isError).at("error").at("message"),
            "\"timeout_seconds\" is 1 or more.");
  EXPECT_TRUE(isError);
  EXPECT_EQ(tool("wait_for_card", {}, &isError).at("error").at("message"), "\"card\" is required: a non-empty string.");
  EXPECT_EQ(tool("get_card", {{"card", "missing"}}, &isError).at("error").at("kind"), "notFound");
  EXPECT_EQ(boardText(), "");  // nothing was written
}

TEST_F(Mcp, AWholeRoundOfTools) {
  // Starts true, so the check below passes only if a successful call clears it.
  bool isError = true;
  auto session = tool("register", {{"project", "p"}, {"name", "n"}, {"slots", 2}}, &isError);
  EXPECT_FALSE(isError);
  EXPECT_EQ(session.at("session"), "p/n");
  auto card = tool("add_card", {{"session", "p/n"},
                                {"kind", "question"},
                                {"title", "Ship?"},
                                {"options", json::array{"Yes: ship it", "No: hold"}}});
  std::string id(card.at("card").as_string());
  EXPECT_EQ(tool("get_card", {{"card", id}}).at("state"), "open");
  auto work = tool("start_work", {{"session", "p/n"}, {"title", "Build"}, {"eta_seconds", 600}}, &isError);
  EXPECT_FALSE(isError) << util::writeJson(work);
  std::string workId(work.at("work").as_string());
  EXPECT_EQ(tool("update_work", {{"work", workId}, {"progress", 0.5}}).at("progress"), 0.5);
  // Deploy comes after Build, which is only half done at this point, so it has to wait as queued.
  auto queued = tool("queue_work", {{"session", "p/n"}, {"title", "Deploy"}, {"after", json::array{workId}}});
  EXPECT_EQ(queued.at("state"), "queued");
  EXPECT_EQ(tool("finish_work", {{"work", workId}}).at("state"), "done");
  // Finished work stays listed: Build, now done, and Deploy make two.
  EXPECT_EQ(tool("list_work", {{"session", "p/n"}}).at("work").as_array().size(), 2u);
  EXPECT_TRUE(tool("estimate_work", {{"kind", "build"}}).contains("samples"));
  EXPECT_EQ(tool("list_screenshots", {{"undelivered_only", true}}).at("screenshots").as_array().size(), 0u);
  auto removed = tool("remove_card", {{"card", id}});
  EXPECT_EQ(removed.at("removed"), json::value(id));
  EXPECT_EQ(removed.at("session"), "p/n");
  EXPECT_EQ(tool("goodbye", {{"session", "p/n"}}).at("state"), "gone");
  EXPECT_EQ(tool("list_cards", {}).at("cards").as_array().size(), 0u);
}

TEST_F(Mcp, AnswersRideAlongOnceAndTheGuideNeedsNoSession) {
  tool("register", {{"project", "p"}, {"name", "n"}});
  std::string id(tool("add_card", {{"session", "p/n"}, {"kind", "note"}, {"title", "Read me"}}).at("card").as_string());
  // The user dismisses the note from the window.
  auto board = server_.service().boardFile();
  // The board handed in is const, so the change is made on a copy and returned. Index 0 is the
  // note just added, the only card on the board. Marking it unread as well as dismissed is what
  // leaves an answer waiting for the session.
  auto dismissed = testing::runLoop(board.apply([&](const Board& b) -> Result<Board> {
    Board next = b;
    next.cards.edit()[0].status = CardStatus::dismissed;
    next.cards.edit()[0].unread = true;
    return next;
  }));
  ASSERT_TRUE(dismissed.ok()) << dismissed.failure().message;

  auto guide = tool("get_guide", {});
  // A size of one shows that nothing rides along beside the guide's text.
  EXPECT_EQ(guide.size(), 1u);
  EXPECT_EQ(guide.at("guide"), json::value(marrowgateGuide()));
  // Given a session all the same, the guide touches no store: the answer
  // stays for a call that tells it.
  auto guideForLane = tool("get_guide", {{"session", "p/n"}});
  EXPECT_FALSE(guideForLane.contains("marrowgate")) << util::writeJson(guideForLane);
  // Read back from the store, since a missing "marrowgate" key alone would not show that the
  // answer is still waiting.
  EXPECT_TRUE(server_.service().boardFile().read()->cards[0].unread);

  auto first = tool("list_cards", {{"session", "p/n"}});
  ASSERT_TRUE(first.contains("marrowgate")) << util::writeJson(first);
  EXPECT_EQ(first.at("marrowgate").at("answers").as_array().size(), 1u);
  // The call before has delivered the answer, so the same call made again carries none.
  EXPECT_FALSE(tool("list_cards", {{"session", "p/n"}}).contains("marrowgate"));
}

// The lanes a call acts as, never one it only looks at, are tied to the
// agent at the other end of the caller's connection.
TEST_F(Mcp, TiesTheLanesACallActsAsToTheCaller) {
  // Declared before the endpoint, whose callback holds a reference to it, so that it outlives the
  // endpoint.
  std::vector<std::tuple<std::uint64_t, std::string, bool>> ties;
  // A second endpoint over the fixture's service, called directly and not over HTTP, so that the
  // test can choose the socket number and record each tie.
  McpEndpoint mcp(server_.service(), "1", [&](std::uint64_t socket, const std::string& lane, bool tied) {
    ties.emplace_back(socket, lane, tied);
  });
  auto call = [&](std::string_view name, const json::object& arguments, std::uint64_t socket = 77) {
    json::object message{{"jsonrpc", "2.0"},
                         {"id", 1},
                         {"method", "tools/call"},
                         {"params", json::object{{"name", name}, {"arguments", arguments}}}};
    // The answer is dereferenced without a check: the message has an id, so it is a request and
    // gets one.
    auto answer = testing::runLoop(mcp.handle(message, {}, false, socket));
    return answer->at("result").at("structuredContent").as_object();
  };
  call("register", {{"project", "p"}, {"name", "n"}});
  std::string card(call("add_card", {{"session", "p/n"}, {"kind", "note"}, {"title", "Hi"}}).at("card").as_string());
  call("get_card", {{"card", card}});
  call("list_cards", {});
  call("list_cards", {{"session", "p/n"}}, 0);  // a caller the transport could not tell
  call("goodbye", {{"session", "p/n"}});
  using Tie = std::tuple<std::uint64_t, std::string, bool>;
  // Six calls leave three ties: register and add_card tie p/n to socket 77, and goodbye unties it.
  // get_card names only a card, the first list_cards names no session, and the second one comes
  // from socket 0, so these three leave nothing.
  EXPECT_EQ(ties, (std::vector<Tie>{{77, "p/n", true}, {77, "p/n", true}, {77, "p/n", false}}));
}

// The guide points agents at docs/mcp.md: it names every tool.
TEST_F(Mcp, TheReferenceNamesEveryTool) {
  std::string reference = testing::slurp(std::string(MARROWGATE_SOURCE_DIR) + "/docs/mcp.md");
  // Stops here if the file could not be read, instead of failing once for each tool below.
  ASSERT_FALSE(reference.empty());
  for (const McpTool& tool : mcpTools()) {
    // Looks for the name in backticks as a whole table cell, so a mention in running text does not
    // count.
    EXPECT_NE(reference.find("| `" + tool.name + "` |"), std::string::npos) << tool.name;
  }
}

TEST_F(Mcp, TheGuideAsResourceAndPrompt) {
  std::string_view guide = marrowgateGuide();
  EXPECT_TRUE(guide.starts_with("---\nname: marrowgate\ndescription: Use Marrowgate through its MCP tools"));
  EXPECT_NE(guide.find("\n# Marrowgate over MCP\n"), std::string_view::npos);
  EXPECT_EQ(guide.find("PowerShell"), std::string_view::npos);

  auto read = rpc("resources/read", {{"uri", "marrowgate://guide"}}).at("result").at("contents").at(0);
  EXPECT_EQ(read.at("mimeType"), "text/markdown");
  EXPECT_EQ(read.at("text"), json::value(guide));
  auto listed = rpc("resources/list", {}).at("result").at("resources").at(0);
  EXPECT_EQ(listed.at("name"), "marrowgate-guide");
  EXPECT_EQ(rpc("resources/templates/list", {}).at("result").at("resourceTemplates").as_array().size(), 0u);
  EXPECT_EQ(rpc("prompts/list", {}).at("result").at("prompts").at(0).at("name"), "marrowgate_guide");
  auto prompt = rpc("prompts/get", {{"name", "marrowgate_guide"}}).at("result");
  std::string text(prompt.at("messages").at(0).at("content").at("text").as_string());
  EXPECT_TRUE(text.starts_with("Here is the guide to using Marrowgate. Follow it from now on."));
  // The prompt is its own introduction, a blank line and then the whole guide, so the guide's text
  // has to be the same here as in the resource.
  EXPECT_TRUE(text.ends_with(std::string("save nothing unless I say yes.\n\n") + std::string(guide)));
}

TEST_F(Mcp, ABatchIsAnsweredInOrder) {
  auto response = send("POST", "/mcp",
                       R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/x"},)"
                       R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"register",)"
                       R"("arguments":{"project":"p","name":"n"}}}])");
  ASSERT_EQ(response.status, 200);
  auto answers = jsonOf(response).as_array();
  // Three messages give two answers: the notification in the middle leaves no gap or null in its
  // place.
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].at("id"), 1);
  EXPECT_EQ(answers[1].at("id"), 2);
  EXPECT_EQ(answers[1].at("result").at("structuredContent").at("session"), "p/n");
}

// One request can make the server hold only so much: a batch has at most
// 100 calls, and answers past 8 MiB together are left out.
TEST_F(Mcp, ABatchIsBounded) {
  // Builds a batch of count messages that differ only in their ids, 0 to count - 1. The call is
  // the rest of the message's members without braces, spliced in after the id.
  auto batchOf = [](std::size_t count, std::string_view call) {
    std::string body = "[";
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) body += ",";
      body += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + "," + std::string(call) + "}";
    }
    return body + "]";
  };
  // One over the limit. The batch is refused as a whole, with a single error object and not an
  // array, while the batch of exactly 100 below is accepted.
  auto tooMany = send("POST", "/mcp", batchOf(101, R"("method":"ping")"));
  EXPECT_EQ(tooMany.status, 400);
  EXPECT_EQ(
      tooMany.body,
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: a batch holds at most 100 messages."}})");

  // Cards with long titles, so that each listing is over 100 KB.
  tool("register", {{"project", "p"}, {"name", "n"}});
  for (int i = 0; i < 250; ++i) {
    tool("add_card", {{"session", "p/n"}, {"kind", "note"}, {"title", std::string(200, 't')}});
  }
  // At over 100,000 bytes a listing, 84 of them come to more than 8,400,000 bytes, past the
  // 8,388,608 of 8 MiB. The first call is therefore answered in full, and the limit is reached
  // well before the hundredth.
  auto response =
      send("POST", "/mcp", batchOf(100, R"("method":"tools/call","params":{"name":"list_cards","arguments":{}})"));
  ASSERT_EQ(response.status, 200);
  auto answers = jsonOf(response).as_array();
  // A left-out answer still takes its place as an error under its own id, so the caller can match
  // all 100 calls.
  ASSERT_EQ(answers.size(), 100u) << response.body.size();
  ASSERT_TRUE(answers.front().as_object().contains("result")) << util::writeJson(answers.front()).substr(0, 400);
  ASSERT_TRUE(answers.back().as_object().contains("error")) << response.body.size();
  EXPECT_EQ(answers.back().at("error").at("code"), -32000);
  EXPECT_EQ(answers.back().at("id"), 99);
  // The bound is 9 MiB and not 8, which leaves room for the short errors that stand in for the
  // answers left out.
  EXPECT_LT(response.body.size(), std::size_t{9} << 20);
}

}  // namespace
}  // namespace marrowgate
