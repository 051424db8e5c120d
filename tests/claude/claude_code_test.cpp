// orrin connect and the disconnect against Claude Code's real command line
// (@anthropic-ai/claude-code from npm, pinned in tests/claude_code), with
// HOME and CLAUDE_CONFIG_DIR in a scratch folder and the user's own entries
// there beforehand.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "background_process.h"
#include "claude/claude_settings.h"
#include "claude/connect.h"
#include "run_loop.h"
#include "temp_folder.h"
#include "util/json_parse.h"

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
    put(config + "/settings.json", kUsersSettings);
    put(config + "/skills/mine/SKILL.md", "# my own skill\n");
    ASSERT_EQ(claude({"mcp", "add", "--transport", "http", "--scope", "user", "other", "http://127.0.0.1:9/mcp"})
                  .exitCode,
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
  ProcessOutcome claude(const std::vector<std::string>& arguments) const { return run(kClaudeBin + "/claude", arguments); }
  ProcessOutcome orrin(const std::vector<std::string>& arguments) const { return run(binPath("orrin"), arguments); }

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
  EXPECT_EQ(stop[1], parsed(R"({"hooks":[{"type":"command","command":")" + wake +
                            R"(","asyncRewake":true,"timeout":86400}]})"));
  EXPECT_EQ(settings.at("somethingNew"), parsed(R"({"nested": [1, 2.5, null]})"));
  for (std::string name : {"marrowgate", "orrin"}) {
    EXPECT_EQ(slurp(config + "/skills/" + name + "/SKILL.md"),
              slurp(std::string(MARROWGATE_BIN_DIR) + "/skills/" + name + "/SKILL.md"));
    EXPECT_TRUE(fs::exists(config + "/skills/" + name + "/.marrowgate-skill"));
  }

  ProcessOutcome status = orrin({"connect", "--status"});
  EXPECT_EQ(status.exitCode, 0);
  EXPECT_EQ(parsed(status.out),
            parsed(R"({"config_folder":")" + config + R"(","from_variable":true,"claude_found":true,)"
                   R"("server":"registered","rule":"allowed","wake_hook":"present",)"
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
  auto environment = this->environment();
  environment["CLAUDE_CODE_SESSION_ID"] = agent;
  BackgroundProcess registered(binPath("orrin"), {"register", "--project", "Docs", "--name", "Main"},
                               {.environment = environment});
  auto lane = registered.wait();
  ASSERT_TRUE(lane && lane->exitCode == 0) << (lane ? lane->err : "still running");

  environment = this->environment();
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
