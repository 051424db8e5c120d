// orrin connect and the disconnect against Claude Code's real command line
// (@anthropic-ai/claude-code from npm, pinned in tests/claude_code), with
// HOME and CLAUDE_CONFIG_DIR in a scratch folder and the user's own entries
// there beforehand.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "background_process.h"
#include "claude/claude_settings.h"
#include "claude/connect.h"
#include "core/store/board_file.h"
#include "run_loop.h"
#include "serve_process.h"
#include "temp_folder.h"
#include "user_acts.h"
#include "util/json_parse.h"
#include "util/json_write.h"

namespace marrowgate::claude {
namespace {

namespace fs = std::filesystem;
using testing::BackgroundProcess;
using testing::binPath;
using testing::ProcessOutcome;
using testing::slurp;

const std::string kClaudeBin = MARROWGATE_CLAUDE_CODE_BIN;

void put(const std::string& path, std::string_view text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

boost::json::value parsed(const std::string& text) { return util::parseJson(text).value; }

class ClaudeCode : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kClaudeBin + "/claude")) {
      GTEST_SKIP() << "Claude Code's command line is not installed: run npm ci in tests/claude_code.";
    }
    // An installed Marrowgate: orrin_wake in the store's bin folder.
    fs::create_directories(home / ".marrowgate/bin");
    fs::create_symlink(binPath("orrin_wake"), home / ".marrowgate/bin/orrin_wake");
    fs::create_symlink(binPath("orrin_register"), home / ".marrowgate/bin/orrin_register");
    put(config + "/settings.json", kUsersSettings);
    put(config + "/skills/mine/SKILL.md", "# my own skill\n");
    ASSERT_EQ(
        claude({"mcp", "add", "--transport", "http", "--scope", "user", "other", "http://127.0.0.1:9/mcp"}).exitCode,
        0);
  }

  std::map<std::string, std::string> environment() const {
    return {{"HOME", home.path()},
            {"CLAUDE_CONFIG_DIR", config},
            {"MARROWGATE_HOME", home / ".marrowgate"},
            {"PATH", kClaudeBin + ":/usr/local/bin:/usr/bin:/bin"},
            {"DISABLE_AUTOUPDATER", "1"},
            {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"}};
  }
  ProcessOutcome run(const std::string& program, const std::vector<std::string>& arguments) const {
    BackgroundProcess process(program, arguments, {.environment = environment()});
    auto outcome = process.wait(std::chrono::seconds(90));
    EXPECT_TRUE(outcome) << program << " did not end";
    return outcome.value_or(ProcessOutcome{});
  }
  ProcessOutcome claude(const std::vector<std::string>& arguments) const {
    return run(kClaudeBin + "/claude", arguments);
  }
  ProcessOutcome orrin(const std::vector<std::string>& arguments) const { return run(binPath("orrin"), arguments); }
  // The lane docs/main, registered as the agent's own (as from its Bash tool).
  void registerLaneOf(const std::string& agent) const {
    auto withAgent = environment();
    withAgent["CLAUDE_CODE_SESSION_ID"] = agent;
    BackgroundProcess registered(binPath("orrin"), {"register", "--project", "Docs", "--name", "Main"},
                                 {.environment = withAgent});
    auto lane = registered.wait();
    ASSERT_TRUE(lane && lane->exitCode == 0) << (lane ? lane->err : "still running");
  }

  static constexpr std::string_view kUsersSettings = R"json({
  "theme": "dark",
  "permissions": {"allow": ["Bash(npm test)"], "deny": ["Read(./.env)"]},
  "hooks": {"Stop": [{"hooks": [{"type": "command", "command": "notify-send done"}]}]},
  "somethingNew": {"nested": [1, 2.5, null]}
})json";

  testing::TempFolder home;
  std::string config = home / "claude-config";
};

TEST_F(ClaudeCode, ConnectsAndDisconnectsLeavingTheUsersOwnEntries) {
  ASSERT_EQ(claude({"mcp", "get", "marrowgate"}).exitCode, 1);

  ProcessOutcome connected = orrin({"connect", "--yes"});
  EXPECT_EQ(connected.exitCode, 0) << connected.out << connected.err;
  EXPECT_EQ(connected.err, "");
  EXPECT_NE(connected.out.find("Registered marrowgate with Claude Code.\n"), std::string::npos) << connected.out;

  EXPECT_EQ(claude({"mcp", "get", "marrowgate"}).exitCode, 0);
  EXPECT_NE(slurp(config + "/.claude.json").find("http://127.0.0.1:47311/mcp"), std::string::npos);
  std::string wake = "'" + home.path() + "/.marrowgate/bin/orrin_wake'";
  auto settings = parsed(slurp(config + "/settings.json")).as_object();
  EXPECT_EQ(settings.at("permissions").at("allow"), (boost::json::array{"Bash(npm test)", "mcp__marrowgate"}));
  EXPECT_EQ(settings.at("permissions").at("deny"), (boost::json::array{"Read(./.env)"}));
  auto& stop = settings.at("hooks").at("Stop").as_array();
  ASSERT_EQ(stop.size(), 2u);
  EXPECT_EQ(stop[1],
            parsed(R"({"hooks":[{"type":"command","command":")" + wake + R"(","asyncRewake":true,"timeout":86400}]})"));
  std::string registration = wake.substr(0, wake.size() - 5) + R"(register' --name \"$CLAUDE_CODE_SESSION_ID\" 1>&2)";
  EXPECT_EQ(settings.at("hooks").at("SessionStart"),
            parsed(R"([{"hooks":[{"type":"command","command":")" + registration + R"(","timeout":30}]}])"));
  EXPECT_EQ(settings.at("somethingNew"), parsed(R"({"nested": [1, 2.5, null]})"));
  for (std::string name : {"marrowgate", "orrin"}) {
    EXPECT_EQ(slurp(config + "/skills/" + name + "/SKILL.md"),
              slurp(std::string(MARROWGATE_BIN_DIR) + "/skills/" + name + "/SKILL.md"));
    EXPECT_TRUE(fs::exists(config + "/skills/" + name + "/.marrowgate-skill"));
  }

  ProcessOutcome status = orrin({"connect", "--status"});
  EXPECT_EQ(status.exitCode, 0);
  EXPECT_EQ(parsed(status.out),
            parsed(R"({"config_folder":")" + config +
                   R"(","from_variable":true,"claude_found":true,)"
                   R"("server":"registered","rule":"allowed","wake_hook":"present","register_hook":"present",)"
                   R"("skills":{"marrowgate":"current","orrin":"current"},"plan":[],"notes":[]})"));

  // The disconnect the uninstaller carries out.
  platform::Environment environment;
  for (const auto& [name, value] : this->environment()) environment[name] = value;
  StoreLocation store = StoreLocation::resolve(environment);
  SystemConnectHost host(environment, std::nullopt);
  auto plan = testing::runLoop(planDisconnect(environment, store, host));
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->registered, Known::yes);
  std::vector<std::string> reports;
  auto failures = testing::runLoop(disconnect(*plan, host, [&](std::string line) { reports.push_back(line); }));
  for (const Failure& failure : failures) ADD_FAILURE() << failure.message;
  // The settings file had been kept at the connect, so no second copy.
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "removed the Stop hook running orrin_wake from " + config + "/settings.json",
                         "removed the SessionStart hook running orrin_register from " + config + "/settings.json",
                         "removed mcp__marrowgate from " + config + "/settings.json",
                         "removed the marrowgate server from Claude Code",
                         "deleted the skill folder " + config + "/skills/marrowgate",
                         "deleted the skill folder " + config + "/skills/orrin",
                     }));

  EXPECT_EQ(claude({"mcp", "get", "marrowgate"}).exitCode, 1);
  EXPECT_EQ(claude({"mcp", "get", "other"}).exitCode, 0);
  EXPECT_EQ(parsed(slurp(config + "/settings.json")), parsed(std::string(kUsersSettings)));
  EXPECT_EQ(slurp(config + "/settings.json.marrowgate-backup"), kUsersSettings);
  EXPECT_FALSE(fs::exists(config + "/skills/marrowgate"));
  EXPECT_FALSE(fs::exists(config + "/skills/orrin"));
  EXPECT_EQ(slurp(config + "/skills/mine/SKILL.md"), "# my own skill\n");
}

// claude -p waits for its Stop hooks before it exits: with a lane on the board
// that the agent owns, orrin_wake must not hold the run.
TEST_F(ClaudeCode, PrintModeEndsWithAConnectedLane) {
  BackgroundProcess model("node", {std::string(MARROWGATE_CLAUDE_CODE_BIN) + "/../../stand_in_model.mjs"});
  ASSERT_TRUE(model.waitForOutput("\n")) << model.err();
  std::string port = model.out().substr(0, model.out().find('\n'));

  ProcessOutcome connected = orrin({"connect", "--yes"});
  ASSERT_EQ(connected.exitCode, 0) << connected.out << connected.err;
  const std::string agent = "4b0f4a0e-1111-4222-8333-944455556666";
  ASSERT_NO_FATAL_FAILURE(registerLaneOf(agent));

  auto environment = this->environment();
  environment["ANTHROPIC_BASE_URL"] = "http://127.0.0.1:" + port;
  environment["ANTHROPIC_API_KEY"] = "sk-ant-stand-in";
  auto started = std::chrono::steady_clock::now();
  BackgroundProcess run(kClaudeBin + "/claude", {"-p", "hello", "--session-id", agent}, {.environment = environment});
  auto outcome = run.wait(std::chrono::seconds(90));
  ASSERT_TRUE(outcome) << "claude -p did not end";
  EXPECT_EQ(outcome->exitCode, 0) << outcome->err;
  EXPECT_EQ(outcome->out, "Done.\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  // The hook ran for the agent's lane and let the run go.
  EXPECT_NE(slurp(home / ".marrowgate/marrowgate.log").find("wake: watching 0 card(s) and screenshots of docs/main"),
            std::string::npos)
      << slurp(home / ".marrowgate/marrowgate.log");
}

// The real Claude Code calling the board's tools over MCP, driven by a
// scripted stand-in model: the board's server on a port of its own, its
// tools given to the model directly (no tool search) and allowed.
class ClaudeCodeOnTheBoard : public ClaudeCode {
 protected:
  void SetUp() override {
    ClaudeCode::SetUp();
    if (IsSkipped()) return;
    serve = std::make_unique<testing::ServeProcess>(home / ".marrowgate");
    ASSERT_NE(serve->port(), 0);
    std::string url = "http://127.0.0.1:" + std::to_string(serve->port()) + "/mcp";
    ASSERT_EQ(claude({"mcp", "add", "--transport", "http", "--scope", "user", "marrowgate", url}).exitCode, 0);
    put(config + "/settings.json", R"({"permissions": {"allow": ["mcp__marrowgate"]}})");
    testing::HttpClient client(serve->port());
    namespace http = boost::beast::http;
    ASSERT_EQ(client.send(http::verb::post, "/v1/sessions", R"({"project":"Docs","name":"Main"})").result_int(), 201);
    auto added = client.send(http::verb::post, "/v1/cards",
                             R"({"session":"docs/main","kind":"question","title":"Ship it?","options":["Yes","No"]})");
    ASSERT_EQ(added.result_int(), 201);
    card = std::string(parsed(added.body()).at("card").as_string());
  }

  // Starts claude -p over the stand-in model with the script's steps.
  std::unique_ptr<BackgroundProcess> startClaude(const std::string& steps,
                                                 std::map<std::string, std::string> extra = {},
                                                 std::vector<std::string> arguments = {"-p", "Go on."}) {
    put(home / "script.json", R"({"steps": )" + steps + "}");
    model = std::make_unique<BackgroundProcess>(
        "node", std::vector<std::string>{std::string(MARROWGATE_CLAUDE_CODE_BIN) + "/../../stand_in_model.mjs",
                                         home / "script.json", home / "requests.jsonl"});
    EXPECT_TRUE(model->waitForOutput("\n")) << model->err();
    auto environment = this->environment();
    environment["ANTHROPIC_BASE_URL"] = "http://127.0.0.1:" + model->out().substr(0, model->out().find('\n'));
    environment["ANTHROPIC_API_KEY"] = "sk-ant-stand-in";
    environment["ENABLE_TOOL_SEARCH"] = "false";
    for (auto& [name, value] : extra) environment[name] = value;
    return std::make_unique<BackgroundProcess>(kClaudeBin + "/claude", arguments,
                                               testing::ProcessOptions{.environment = environment});
  }

  // The requests the model was given, one logged object each.
  std::vector<boost::json::value> requests() const {
    std::vector<boost::json::value> logged;
    std::istringstream lines(slurp(home / "requests.jsonl"));
    for (std::string line; std::getline(lines, line);) logged.push_back(parsed(line));
    return logged;
  }
  // The tool results the model was given, request by request (null for none).
  std::vector<boost::json::value> toolResults() const {
    std::vector<boost::json::value> results;
    for (auto& request : requests()) results.push_back(request.at("toolResult"));
    return results;
  }
  bool waitForRequests(std::size_t count, std::chrono::seconds limit) const {
    auto until = std::chrono::steady_clock::now() + limit;
    while (toolResults().size() < count && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return toolResults().size() >= count;
  }

  // The user answers in the window: answered, unread.
  void answer() { answer(card); }
  void answer(const std::string& id) {
    ASSERT_TRUE(testing::answerAsTheUser(BoardFile(home / ".marrowgate/board.json"), id, "Yes").ok());
  }

  std::unique_ptr<testing::ServeProcess> serve;
  std::unique_ptr<BackgroundProcess> model;
  std::string card;
};

// Claude Code gives up on a quiet tool call after 60 s; the wait's progress
// keeps it going, and the user's answer after 70 s reaches the model.
TEST_F(ClaudeCodeOnTheBoard, AWaitLongerThanAMinuteIsAnsweredInClaudeCode) {
  auto run = startClaude(R"([{"tool": "mcp__marrowgate__wait_for_card", "input": {"card": ")" + card +
                         R"(", "session": "docs/main", "timeout_seconds": 300}}])");
  ASSERT_TRUE(waitForRequests(1, std::chrono::seconds(60))) << run->err();
  std::this_thread::sleep_for(std::chrono::seconds(70));
  answer();
  auto outcome = run->wait(std::chrono::seconds(60));
  ASSERT_TRUE(outcome) << "claude -p did not end";
  EXPECT_EQ(outcome->exitCode, 0) << outcome->err;
  auto results = toolResults();
  ASSERT_EQ(results.size(), 2u);
  std::string told = util::writeJson(results[1]);
  EXPECT_NE(told.find(R"(\"state\":\"answered\")"), std::string::npos) << told;
}

// A client that gives up on a wait (here after 3 s) leaves its connection
// open and sends notifications/cancelled: the wait ends, the answer given
// after that is not taken for it, and the agent's next call carries it.
TEST_F(ClaudeCodeOnTheBoard, AnAnswerAfterTheClientGaveUpReachesTheNextCall) {
  std::string flag = home / "answered";
  auto run = startClaude(R"([{"tool": "mcp__marrowgate__wait_for_card", "input": {"card": ")" + card +
                             R"(", "session": "docs/main", "timeout_seconds": 60}},)"
                             R"( {"waitFor": ")" +
                             flag +
                             R"(", "tool": "mcp__marrowgate__list_cards",)"
                             R"( "input": {"session": "docs/main"}}])",
                         {{"MCP_TOOL_TIMEOUT", "3000"}});
  ASSERT_TRUE(waitForRequests(2, std::chrono::seconds(60))) << run->err();
  std::string gaveUp = util::writeJson(toolResults()[1]);
  EXPECT_EQ(gaveUp.find("answered"), std::string::npos) << gaveUp;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the server notices within a beat
  answer();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  put(flag, "");
  auto outcome = run->wait(std::chrono::seconds(60));
  ASSERT_TRUE(outcome) << "claude -p did not end";
  auto results = toolResults();
  ASSERT_EQ(results.size(), 3u);
  std::string next = util::writeJson(results[2]);
  EXPECT_NE(next.find(R"(\"marrowgate\":{\"answers\":[{\"card\":\")" + card), std::string::npos) << next;
}

// Claude Code lets a Stop hook wake the session only so many times in a row;
// the user answering one card after another past that limit loses nothing:
// the wake Claude Code drops leaves its card unread, and the agent's next
// call carries it.
TEST_F(ClaudeCodeOnTheBoard, AnswersPastTheWakeLimitAllReachTheModel) {
  ProcessOutcome connected = orrin({"connect", "--yes"});
  ASSERT_NE(slurp(config + "/settings.json").find("orrin_wake"), std::string::npos) << connected.out << connected.err;
  const std::string agent = "4b0f4a0e-1111-4222-8333-944455556666";
  ASSERT_NO_FATAL_FAILURE(registerLaneOf(agent));

  constexpr int kCards = 16;
  std::vector<std::string> cards{card};
  testing::HttpClient client(serve->port());
  while (cards.size() < kCards) {
    auto added = client.send(boost::beast::http::verb::post, "/v1/cards",
                             R"({"session":"docs/main","kind":"question","title":"Next?","options":["Yes","No"]})");
    ASSERT_EQ(added.result_int(), 201);
    cards.emplace_back(parsed(added.body()).at("card").as_string());
  }
  // Each turn of the model ends once the test has answered the next card, so
  // that every stop finds a new answer and wakes the session again.
  std::string steps = "[";
  for (int turn = 0; turn < kCards; ++turn) {
    steps +=
        fmt::format(R"({}{{"waitFor": "{}", "text": "Noted."}})", turn ? ", " : "", home / fmt::format("turn{}", turn));
  }
  auto run = startClaude(steps + "]", {}, {"-p", "Go on.", "--session-id", agent});
  std::size_t answered = 0;
  std::optional<ProcessOutcome> outcome;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  while (!(outcome = run->wait(std::chrono::milliseconds(50))) && std::chrono::steady_clock::now() < until) {
    if (answered == kCards || requests().size() <= answered) continue;
    answer(cards[answered]);
    put(home / fmt::format("turn{}", answered++), "");
  }
  ASSERT_TRUE(outcome) << "claude -p did not end";
  EXPECT_EQ(outcome->exitCode, 0) << outcome->err;

  // The hook woke the session with each answer until Claude Code stopped
  // taking its wakes; the answer it dropped was told to nobody yet.
  auto told = [](const boost::json::value& request, const std::string& id) {
    return util::writeJson(request).find("(card " + id + ")") != std::string::npos;
  };
  auto given = requests();
  std::size_t woken = given.size() - 1;
  ASSERT_LT(woken, answered) << "Claude Code took every wake: its limit was not reached";
  for (std::size_t i = 0; i < woken; ++i) EXPECT_TRUE(told(given[i + 1], cards[i])) << util::writeJson(given[i + 1]);
  std::string dropped = cards[woken];
  for (auto& request : given) EXPECT_FALSE(told(request, dropped));

  // The agent's next call carries it.
  fs::remove(home / "requests.jsonl");
  auto next = startClaude(R"([{"tool": "mcp__marrowgate__list_cards", "input": {"session": "docs/main"}}])");
  auto ended = next->wait(std::chrono::seconds(90));
  ASSERT_TRUE(ended) << "claude -p did not end";
  auto results = toolResults();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_NE(util::writeJson(results[1]).find(R"(\"card\":\")" + dropped), std::string::npos)
      << util::writeJson(results[1]);
}

TEST(ClaudeCodeStandIn, AClaudeThatHangsIsEndedWithItsTree) {
  testing::TempFolder folder;
  std::string pids = folder / "pids";
  put(folder / "bin/claude", "#!/bin/sh\nsleep 300 &\necho $! > " + pids + "\necho $$ >> " + pids + "\nsleep 300\n");
  fs::permissions(folder / "bin/claude", fs::perms::owner_all);
  platform::Environment environment{{"PATH", folder / "bin" + ":/usr/bin:/bin"}, {"HOME", folder.path()}};
  SystemConnectHost host(environment, std::nullopt, std::chrono::seconds(1));
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(testing::runLoop(isMarrowgateRegistered(host)), Known::no);  // timed out: exit 124
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, std::chrono::seconds(1));
  EXPECT_LT(took, std::chrono::seconds(10));
  std::istringstream ids(slurp(pids));
  int count = 0;
  for (int pid = 0; ids >> pid; ++count) EXPECT_FALSE(testing::processIsAlive(pid)) << pid;
  EXPECT_EQ(count, 2);
}

}  // namespace
}  // namespace marrowgate::claude
