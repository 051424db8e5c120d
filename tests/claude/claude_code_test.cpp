// orrin connect and the disconnect against Claude Code's real command line
// (@anthropic-ai/claude-code from npm, pinned in tests/claude_code), with
// HOME and CLAUDE_CONFIG_DIR in a scratch folder and the user's own entries
// there beforehand.
#include <algorithm>
#include <csignal>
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
  ASSERT_EQ(stop.size(), 3u);
  EXPECT_EQ(stop[1],
            parsed(R"({"hooks":[{"type":"command","command":")" + wake + R"(","asyncRewake":true,"timeout":86400}]})"));
  std::string registration = wake.substr(0, wake.size() - 5) + R"(register' --name \"$CLAUDE_CODE_SESSION_ID\" 1>&2)";
  EXPECT_EQ(settings.at("hooks").at("SessionStart"),
            parsed(R"([{"hooks":[{"type":"command","command":")" + registration + R"(","timeout":30}]}])"));
  const auto waits =
      parsed(R"({"hooks":[{"type":"command","command":")" + registration + R"(","async":true,"timeout":30}]})");
  EXPECT_EQ(stop[2], waits);
  for (std::string_view event : {"Notification", "UserPromptSubmit", "PostToolUse"}) {
    EXPECT_EQ(settings.at("hooks").at(event), boost::json::array{waits}) << event;
  }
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
  EXPECT_EQ(reports,
            (std::vector<std::string>{
                "removed the Stop hook running orrin_wake from " + config + "/settings.json",
                "removed the SessionStart hook running orrin_register from " + config + "/settings.json",
                "removed the hooks running orrin_register at a session's waits from " + config + "/settings.json",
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

  // Starts claude -p over the stand-in model with the script's steps, or
  // the program given, which starts claude (on a terminal, it keeps its input).
  std::unique_ptr<BackgroundProcess> startClaude(const std::string& steps,
                                                 std::map<std::string, std::string> extra = {},
                                                 std::vector<std::string> arguments = {"-p", "Go on."},
                                                 const std::string& program = kClaudeBin + "/claude",
                                                 bool onATerminal = false) {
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
    return std::make_unique<BackgroundProcess>(
        program, arguments, testing::ProcessOptions{.environment = environment, .keepInputOpen = onATerminal});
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

  // How many times the conversation as the model was last given it tells
  // the act on the card: a Stop hook's line or a message ("(card ID)"), or
  // an answer riding along a tool's result.
  std::size_t timesTold(const std::string& id) const {
    auto given = requests();
    std::string conversation(given.empty() ? "" : given.back().at("conversation").as_string());
    std::size_t count = 0;
    for (const std::string& mark : {"(card " + id + ")", R"(\"card\":\")" + id + R"(\",\"title\")"}) {
      for (auto at = conversation.find(mark); at != std::string::npos; at = conversation.find(mark, at + 1)) ++count;
    }
    return count;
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

// Claude Code in print mode lets a Stop hook wake the session only eight
// times in a row, and drops the ninth wake with the run. The user answering
// one card after another past that loses nothing and hears nothing twice:
// the hook wakes the run eight times, each with its answer, then leaves the
// ninth answer unread, and the agent's next call carries it.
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

  // The hook woke the session with each answer as often as Claude Code
  // takes wakes in a row; the answer after that was told to nobody yet.
  auto told = [](const boost::json::value& request, const std::string& id) {
    return request.at("text").as_string().find("(card " + id + ")") != std::string::npos;
  };
  auto given = requests();
  std::size_t woken = given.size() - 1;
  ASSERT_EQ(woken, 8u);
  ASSERT_LT(woken, answered);
  for (std::size_t i = 0; i < woken; ++i) {
    EXPECT_TRUE(told(given[i + 1], cards[i])) << util::writeJson(given[i + 1]);
    EXPECT_EQ(timesTold(cards[i]), 1u);
  }
  std::string dropped = cards[woken];
  EXPECT_EQ(timesTold(dropped), 0u);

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

// The real Claude Code in an interactive session on a terminal (under
// script), connected by orrin connect, its first start asking nothing.
class ClaudeCodeInATerminal : public ClaudeCodeOnTheBoard {
 protected:
  void SetUp() override {
    ClaudeCodeOnTheBoard::SetUp();
    if (IsSkipped()) return;
    ProcessOutcome connected = orrin({"connect", "--yes"});
    ASSERT_EQ(connected.exitCode, 0) << connected.out << connected.err;
    fs::create_directories(project);
    auto state = parsed(slurp(config + "/.claude.json")).as_object();
    state["hasCompletedOnboarding"] = true;
    state["theme"] = "dark";
    state["projects"] = boost::json::object{
        {project, boost::json::object{{"hasTrustDialogAccepted", true}, {"hasCompletedProjectOnboarding", true}}}};
    state["customApiKeyResponses"] =
        boost::json::object{{"approved", boost::json::array{"sk-ant-stand-in"}}, {"rejected", boost::json::array{}}};
    put(config + "/.claude.json", util::writeJson(state));
  }
  void TearDown() override {
    // Ended as a user ends it, so that it ends its hooks.
    if (claudePid > 0) ::kill(claudePid, SIGTERM);
    if (terminal) terminal->wait(std::chrono::seconds(10));
  }

  // Starts the session over the stand-in model; its claude process once it
  // registered.
  void startSession(const std::string& steps) {
    terminal = startClaude(
        steps, {{"TERM", "xterm-256color"}},
        {"-qfc", fmt::format("cd '{}' && exec claude --session-id {} 'Go on.'", project, kAgent), "/dev/null"},
        "/usr/bin/script", true);
    std::string registration = home / (".marrowgate/sessions/" + kAgent + ".json");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(registration) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(fs::exists(registration)) << "the session did not register";
    claudePid = std::stoi(std::string(parsed(slurp(registration)).at("claude_pid").as_string()));
  }

  // Waits until the model was asked more than `count` times.
  bool waitForMoreRequests(std::size_t count, std::chrono::seconds limit) const {
    return waitForRequests(count + 1, limit);
  }
  std::string addQuestion(const std::string& title) const {
    testing::HttpClient client(serve->port());
    auto added =
        client.send(boost::beast::http::verb::post, "/v1/cards",
                    R"({"session":"docs/main","kind":"question","title":")" + title + R"(","options":["Yes","No"]})");
    EXPECT_EQ(added.result_int(), 201);
    return std::string(parsed(added.body()).at("card").as_string());
  }

  static inline const std::string kAgent = "7d2e3f40-5b6c-4d7e-8f90-a1b2c3d4e5f6";
  std::string project = home / "project";
  std::unique_ptr<BackgroundProcess> terminal;
  int claudePid = 0;
};

// An agent that uses only the board's tools: the lane it registered over MCP
// is its own, so its Stop hook wakes it for each answer and the board can
// write to it. Every act of the user reaches the model once: answered while
// idle, two between two stops, twelve in a row past the wakes Claude Code
// takes in a row (the rest come as a message, which starts the count anew),
// and one during a turn that a message from the lane began, while the hook
// of the stop before still runs.
// Claude Code's own waits: a permission prompt in its terminal shows on the
// lane its agent owns, in Claude Code's words, until the session moves on.
TEST_F(ClaudeCodeInATerminal, APermissionPromptInItsTerminalShowsOnTheLaneUntilItIsAnswered) {
  // Claude Code asks before a command that no rule allows.
  auto settings = parsed(slurp(config + "/settings.json")).as_object();
  settings["permissions"].as_object()["defaultMode"] = "default";
  put(config + "/settings.json", util::writeJson(settings));
  std::string steps = R"([{"tool": "mcp__marrowgate__register", "input": {"project": "Docs", "name": "Main"}},
      {"tool": "Bash", "input": {"command": "touch ran", "description": "Touch a file"}},
      {"text": "Done."}])";
  ASSERT_NO_FATAL_FAILURE(startSession(steps));
  BoardFile board(home / ".marrowgate/board.json");
  auto waiting = [&]() -> std::optional<std::string> {
    auto now = board.view();
    const Session* lane = now ? (*now)->session("docs/main") : nullptr;
    return lane != nullptr ? lane->waitsInTerminal : std::nullopt;
  };
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!waiting() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(waiting(), "Claude needs your permission") << terminal->out();
  EXPECT_FALSE(fs::exists(project + "/ran"));

  terminal->writeInput("\r");  // the prompt's first choice: yes
  until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (waiting() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(waiting(), std::nullopt);
  EXPECT_TRUE(fs::exists(project + "/ran"));
  // The hooks at the session's events hand the model nothing: what it was
  // given after the command ran holds no word of theirs.
  ASSERT_TRUE(waitForRequests(3, std::chrono::seconds(30))) << terminal->out();
  const std::string conversation(requests().back().at("conversation").as_string());
  ASSERT_NE(conversation.find("Go on."), std::string::npos) << conversation;
  for (std::string_view word : {"registered", "orrin_register", "waits for you"}) {
    EXPECT_EQ(conversation.find(word), std::string::npos) << word << " in: " << conversation;
  }
}

TEST_F(ClaudeCodeInATerminal, EachActReachesAnAgentOfTheToolsOnce) {
  constexpr int kInARow = 12;
  std::string flag = home / "answered-during-the-turn";
  std::string steps = R"([{"tool": "mcp__marrowgate__register", "input": {"project": "Docs", "name": "Main"}},
      {"tool": "mcp__marrowgate__add_card", "input": {"session": "docs/main", "kind": "question",
       "title": "Deploy?", "options": ["Yes", "No"]}},
      {"text": "Waiting for the user."})";
  for (int turn = 0; turn < 2 + kInARow; ++turn) steps += R"(, {"text": "Noted."})";
  steps +=
      R"(, {"waitFor": ")" + flag + R"(", "tool": "mcp__marrowgate__list_cards", "input": {"session": "docs/main"}},
      {"text": "Done."}])";
  ASSERT_NO_FATAL_FAILURE(startSession(steps));
  BoardFile board(home / ".marrowgate/board.json");
  auto answerAll = [&](const std::vector<std::string>& ids) {
    auto answered = testing::runLoop(board.apply([&](const Board& current) {
      Board next = current;
      for (auto& c : next.cards.edit()) {
        if (std::find(ids.begin(), ids.end(), c.id) == ids.end()) continue;
        c.status = CardStatus::answered;
        c.answer = CardAnswer{"Yes", std::nullopt, "2026-01-01T00:00:00Z"};
        c.unread = true;
      }
      return Result<Board>(next);
    }));
    ASSERT_TRUE(answered.ok());
  };

  // Idle after its first turn, its hook watching the lane it registered.
  ASSERT_TRUE(waitForRequests(3, std::chrono::seconds(60))) << terminal->err();
  const std::string lane = home / (".marrowgate/wake/agents/" + kAgent + "/docs-main.lane");
  EXPECT_EQ(slurp(lane), "docs/main");
  auto deploy = board.view().value()->cards;
  auto made = std::find_if(deploy.begin(), deploy.end(), [](const Card& c) { return c.title == "Deploy?"; });
  ASSERT_NE(made, deploy.end());
  std::vector<std::string> cards{made->id};
  std::string log = home / ".marrowgate/marrowgate.log";
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (slurp(log).find("wake: watching") == std::string::npos && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NO_FATAL_FAILURE(answerAll({cards[0]}));
  ASSERT_TRUE(waitForMoreRequests(3, std::chrono::seconds(30))) << slurp(log);

  std::vector<std::string> two{addQuestion("First of two?"), addQuestion("Second of two?")};
  ASSERT_NO_FATAL_FAILURE(answerAll(two));
  cards.insert(cards.end(), two.begin(), two.end());
  ASSERT_TRUE(waitForMoreRequests(4, std::chrono::seconds(30))) << slurp(log);

  std::vector<std::string> row;
  for (int i = 0; i < kInARow; ++i) row.push_back(addQuestion(fmt::format("Step {}?", i)));
  for (int i = 0; i < kInARow; ++i) {
    std::size_t asked = requests().size();
    ASSERT_NO_FATAL_FAILURE(answerAll({row[i]}));
    cards.push_back(row[i]);
    ASSERT_TRUE(waitForMoreRequests(asked, std::chrono::seconds(30))) << "answer " << i << " started no turn\n"
                                                                      << slurp(log);
  }
  EXPECT_NE(requests()
                .back()
                .at("conversation")
                .as_string()
                .find("Another Claude session sent a message:\nMarrowgate: the user answered \"Step"),
            std::string::npos)
      << "no answer came as a message past the wakes in a row";

  // The user writes from the lane; during the turn that begins, another answer.
  std::size_t asked = requests().size();
  testing::HttpClient client(serve->port());
  boost::beast::http::request<boost::beast::http::string_body> message{boost::beast::http::verb::post,
                                                                       "/app/api/messages", 11};
  message.set(boost::beast::http::field::content_type, "application/json");
  message.body() = R"({"session":"docs/main","text":"Look at the board again."})";
  auto sent = client.send(std::move(message));
  EXPECT_EQ(sent.result_int(), 200) << sent.body();
  ASSERT_TRUE(waitForMoreRequests(asked, std::chrono::seconds(30))) << slurp(log);
  std::string during = addQuestion("During the turn?");
  ASSERT_NO_FATAL_FAILURE(answerAll({during}));
  cards.push_back(during);
  std::this_thread::sleep_for(std::chrono::seconds(4));  // the hook of the stop before looks every two seconds
  put(flag, "");
  ASSERT_TRUE(waitForMoreRequests(asked + 1, std::chrono::seconds(30))) << slurp(log);
  std::this_thread::sleep_for(std::chrono::seconds(3));

  for (const std::string& id : cards) EXPECT_EQ(timesTold(id), 1u) << id << "\n" << slurp(log);
  // Told, so no longer unread: the window shows nothing the agent was not told.
  for (const Card& c : board.view().value()->cards) EXPECT_FALSE(c.unread) << c.id;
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
