// orrin connect's decisions, with a stand-in for Claude Code's command line
// and the terminal; the real command line is exercised in
// claude_code_test.cpp.
#include "claude/connect.h"

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "claude/claude_settings.h"
#include "claude/connect_inspection.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/texts.h"
#include "process_run.h"
#include "run_loop.h"
#include "temp_folder.h"
#include "util/text.h"

namespace marrowgate::claude {
namespace {

namespace fs = std::filesystem;
using testing::runLoop;
using testing::slurp;

// Makes the parent folders first, since opening a stream does not create them and the write would
// be lost without an error.
void put(const std::string& path, std::string_view text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Claude Code as the tests script it: whether it is there, what each of
// its commands exits with and prints, and the person's answer.
class StandInHost : public ConnectHost {
 public:
  std::optional<std::string> claude = "/opt/claude/bin/claude";
  bool registered = false;
  // The default is a successful add with no output; a test changes it before connecting to script
  // a failure.
  ClaudeRun addResult{0, {}};
  bool terminal = false;
  std::optional<std::string> answer;
  std::optional<std::string> skills;
  std::vector<std::vector<std::string>> calls;

  std::optional<std::string> findClaude() override { return claude; }
  // The arguments are those after the program's name, as in "mcp add ...", so the verb is at index
  // 1 and a call needs at least two of them. The flag registered ties the calls together: a
  // successful add makes a later get exit with 0, and a removal makes it exit with 1 again.
  boost::asio::awaitable<Result<ClaudeRun>> runClaude(std::string, std::vector<std::string> arguments) override {
    calls.push_back(arguments);
    if (arguments[1] == "get") co_return ClaudeRun{registered ? 0u : 1u, {}};
    if (arguments[1] == "add") {
      // A failed add must leave the server unregistered, as the real one would.
      if (addResult.exitCode == 0) registered = true;
      co_return addResult;
    }
    // Whatever is neither get nor add is taken as the removal.
    registered = false;
    co_return ClaudeRun{0, {}};
  }
  bool canAsk() override { return terminal; }
  std::optional<std::string> readAnswer() override { return answer; }
  std::optional<std::string> shippedSkillsFolder() override { return skills; }
};

class Connect : public ::testing::Test {
 protected:
  // Puts in place what an installed Marrowgate has: the two skills and the two hook programs,
  // which are empty files because no test here runs them. The config folder is deliberately not
  // made, so a test can tell that nothing was written by its absence.
  void SetUp() override {
    put(shipped / "marrowgate/SKILL.md", "# marrowgate\n");
    put(shipped / "orrin/SKILL.md", "# orrin\n");
    put(platform::joinPath(store.binFolder(), platform::programFileName("orrin_wake")), "");
    put(platform::joinPath(store.binFolder(), platform::programFileName("orrin_register")), "");
    host.skills = shipped.path();
  }
  // Clears both texts first, so that what a test compares comes from the latest run alone. The
  // third callback adds no line end: the question is printed through it, and the next output
  // follows on the same line.
  int connect(bool yes, bool status = false) {
    out.clear();
    err.clear();
    ConnectOutput output{[&](std::string_view line) { out += std::string(line) + "\n"; },
                         [&](std::string_view line) { err += std::string(line) + "\n"; },
                         [&](std::string_view text) { out += text; }};
    return runLoop(runConnect(environment, store, host, output, yes, status));
  }
  std::string settingsPath() const { return platform::joinPath(config, "settings.json"); }
  std::string skillsFolder() const { return platform::joinPath(config, "skills"); }
  std::string skillFolder(std::string_view name) const { return platform::joinPath(config, "skills", name); }

  // The order of the members from here on matters: config is built from home, environment from
  // config, store from environment, and wake from store.
  testing::TempFolder home, shipped;
  std::string config = home / "claude";
  platform::Environment environment{
      {"HOME", home.path()}, {"CLAUDE_CONFIG_DIR", config}, {"MARROWGATE_HOME", home / "mg"}};
  // Resolved once, when the fixture is built, so a test that changes environment later keeps the
  // same store.
  StoreLocation store = StoreLocation::resolve(environment);
  StandInHost host;
  std::string out, err;
  std::string wake = wakeHookCommand(platform::joinPath(store.binFolder(), platform::programFileName("orrin_wake")));
};

TEST_F(Connect, AsksBeforeChangingAnything) {
  // With no terminal and no --yes the run fails, but the plan is still printed, so the person sees
  // what would have been done.
  EXPECT_EQ(connect(false), exitCodeOf(FailureKind::invalid));
  EXPECT_EQ(err,
            "Nothing was changed: there is no way to ask here. Run this in a terminal, or pass --yes to make "
            "these changes.\n");
  EXPECT_NE(out.find("orrin connect will:\n- run: claude mcp add --transport http --scope user marrowgate "
                     "http://127.0.0.1:47311/mcp\n"),
            std::string::npos)
      << out;
  EXPECT_FALSE(fs::exists(config));

  host.terminal = true;
  // Anything but a clear yes declines: an empty answer, and also "yess", which only begins like
  // one. Declining is the person's choice and not a failure, so the exit code is 0.
  for (std::string refusal : {"no", "", "yess"}) {
    host.answer = refusal;
    EXPECT_EQ(connect(false), 0);
    EXPECT_TRUE(out.ends_with("Make these changes? [y/N] Nothing was changed.\n")) << out;
    EXPECT_FALSE(host.registered);
    EXPECT_FALSE(fs::exists(config));
  }
  // Letter case and blanks at the end do not matter in the answer.
  host.answer = "Y ";
  EXPECT_EQ(connect(false), 0) << err;
  EXPECT_TRUE(host.registered);
  EXPECT_TRUE(out.ends_with("Start a new Claude Code session to pick this up.\n")) << out;
  EXPECT_EQ(readClaudeSettings(settingsPath())->rule(), MarrowgateRule::allowed);

  // The second run finds everything in place, so it neither asks nor changes anything. The exact
  // text shows that no question was printed.
  EXPECT_EQ(connect(false), 0);
  EXPECT_EQ(out, fmt::format("Claude Code's config folder: {} (from CLAUDE_CONFIG_DIR)\n"
                             "Claude Code is already connected: marrowgate is registered, mcp__marrowgate is allowed, "
                             "a Stop hook runs orrin_wake and a SessionStart hook runs orrin_register in {} and the "
                             "skills marrowgate and orrin are current in {}. Nothing was changed.\n",
                             config, settingsPath(), skillsFolder()));
  EXPECT_EQ(err, "");
}

TEST_F(Connect, GoesOnWithoutClaude) {
  host.claude.reset();
  // The exit code reports the missing program, but the skills, the rule and the hooks are still
  // put in place. Only the registration is left to the person, with the command to run.
  EXPECT_EQ(connect(true), exitCodeOf(FailureKind::notFound));
  EXPECT_EQ(err,
            "claude could not be run from PATH, so the server is not registered. Run this yourself: claude mcp "
            "add --transport http --scope user marrowgate http://127.0.0.1:47311/mcp\n");
  EXPECT_EQ(out.find("- run:"), std::string::npos);
  EXPECT_NE(out.find("Wrote the skill orrin to " + skillFolder("orrin") + ".\n"), std::string::npos) << out;
  EXPECT_EQ(readClaudeSettings(settingsPath())->wakeHook(), WakeHook::present);
}

TEST_F(Connect, RegistersTheBoardOnThePortTheWindowServesOn) {
  host.claude.reset();
  // With claude missing, the command printed for the person is where the port can be seen. Without
  // this variable the other tests get 47311.
  environment["MARROWGATE_PORT"] = "47399";
  EXPECT_EQ(connect(true), exitCodeOf(FailureKind::notFound));
  EXPECT_NE(err.find("marrowgate http://127.0.0.1:47399/mcp\n"), std::string::npos) << err;
}

TEST_F(Connect, AFailedRegistrationShowsTheLastLines) {
  host.addResult.exitCode = 1;
  for (int i = 1; i <= 15; ++i) host.addResult.lines.push_back(fmt::format("line {}", i));
  EXPECT_EQ(connect(true), exitCodeOf(FailureKind::io));
  std::string expected = "claude mcp add failed: exit 1.\n";
  for (int i = 6; i <= 15; ++i) expected += fmt::format("line {}\n", i);
  expected +=
      "The server is not registered. Run this yourself: " + registerCommandText("http://127.0.0.1:47311/mcp") + "\n";
  EXPECT_EQ(err, expected);
  // A failed registration does not stop the later steps; the rule is added and the output says it
  // has no effect yet.
  EXPECT_NE(out.find("Adding the allow rule anyway: it does nothing until the server is registered.\n"
                     "Added mcp__marrowgate to permissions.allow in " +
                     settingsPath()),
            std::string::npos)
      << out;
}

TEST_F(Connect, ADenyRuleIsShownAndTheRestIsStillPlanned) {
  put(settingsPath(), R"({"permissions": {"deny": ["mcp__marrowgate__*"]}})");
  // The conflict sets the exit code even though the hooks were added.
  EXPECT_EQ(connect(true), exitCodeOf(FailureKind::conflict));
  EXPECT_TRUE(err.starts_with("A deny rule in " + settingsPath() + " covers mcp__marrowgate")) << err;
  EXPECT_EQ(out.find("- add the rule"), std::string::npos);
  // The three hook lines are followed by a single line about the copy: the settings file existed
  // before this run, and it is copied once and not once for each hook.
  EXPECT_NE(
      out.find("Added the Stop hook to " + settingsPath() + ".\nAdded the SessionStart hook to " + settingsPath() +
               ".\nAdded the hooks that show on the board when a session waits in its terminal to " + settingsPath() +
               ".\nKept a copy of the old file at " + settingsPath() + ".marrowgate-backup.\n"),
      std::string::npos)
      << out;
}

TEST_F(Connect, PlanLinesSayWhenTheFileIsNew) {
  // With the server registered there is no "run:" line in the plan, so the rule comes first in it.
  host.registered = true;
  Inspection found = runLoop(inspectConnection(environment, store, host));
  auto lines = found.planLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "- add the rule mcp__marrowgate to permissions.allow in " + settingsPath() + ", a new file");
  EXPECT_TRUE(lines[1].starts_with("- add a Stop hook to " + settingsPath() + " that runs " + wake)) << lines[1];

  // With the rule in place, the hook line is the one that says so.
  Inspection onlyHook = found;
  // Changes the copy in memory and not the disk. The file is therefore still a new one, but the
  // rule no longer needs a line, so "a new file" has to move to the first line that remains.
  onlyHook.settings->object["permissions"] = boost::json::object{{"allow", boost::json::array{"mcp__marrowgate"}}};
  EXPECT_TRUE(onlyHook.planLines()[0].starts_with("- add a Stop hook to " + settingsPath() + ", a new file that runs"))
      << onlyHook.planLines()[0];
}

TEST_F(Connect, StatusWithNoConfigFolder) {
  // The store was resolved when the fixture was built, so dropping HOME and CLAUDE_CONFIG_DIR here
  // takes away the config folder and nothing else.
  environment = {{"MARROWGATE_HOME", home / "mg"}};
  host.claude.reset();
  // Status reports and exits with 0 even when claude and the folder are both missing. The rule and
  // the hooks then read as unreadable, and the skills as not_shipped although the host still names
  // a skills folder.
  EXPECT_EQ(connect(false, true), 0);
  EXPECT_EQ(
      out,
      std::string(
          "{\"config_folder\":null,\"from_variable\":false,\"claude_found\":false,\"server\":\"unknown\",\"rule\":"
          "\"unreadable\",\"wake_hook\":\"unreadable\",\"register_hook\":\"unreadable\",\"skills\":{\"marrowgate\":"
          "\"not_shipped\",\"orrin\":\"not_"
          "shipped\"},\"plan\":[],\"notes\":[\"claude could not be run from PATH, so the server is not registered. "
          "Run this yourself: claude mcp add --transport http --scope user marrowgate "
          "http://127.0.0.1:47311/mcp\",\"Neither CLAUDE_CONFIG_DIR nor ") +
          std::string(platform::texts::kUserFolderVariable) +
          " is set, so Claude Code's settings file cannot be found. Add this line to its permissions.allow "
          "list by hand: \\\"mcp__marrowgate\\\"\"]}\n");
}

TEST_F(Connect, DisconnectRemovesWhatWasAddedOnce) {
  ASSERT_EQ(connect(true), 0) << err;
  // Names the config folder a second time, in capitals, in Marrowgate's own settings. Planned
  // twice, each removal would be listed and tried twice.
  put(store.settingsFile(), fmt::format(R"({{"claude_config_folders": ["{}"]}})", util::asciiUpper(config)));
  auto environments = claudeEnvironments(environment, store);
  ASSERT_EQ(environments.size(), 1u) << "the same folder in another letter case was planned twice";

  auto plan = runLoop(planDisconnect(environment, store, host));
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->lines(), (std::vector<std::string>{
                               "- remove the Stop hook that runs orrin_wake from " + settingsPath(),
                               "- remove the SessionStart hook that runs orrin_register from " + settingsPath(),
                               "- remove the hooks that run orrin_register at a session's waits from " + settingsPath(),
                               "- remove the rule mcp__marrowgate from permissions.allow in " + settingsPath(),
                               "- run: claude mcp remove marrowgate --scope user",
                               "- delete the skill folder " + skillFolder("marrowgate"),
                               "- delete the skill folder " + skillFolder("orrin"),
                           }));
  std::vector<std::string> reports;
  // The plan made above is carried out as it stands; the callback collects one report for each
  // thing done.
  auto failures = runLoop(disconnect(*plan, host, [&](std::string line) { reports.push_back(std::move(line)); }));
  EXPECT_TRUE(failures.empty());
  // Two reports have no line in the plan: the copy of the settings file, made here because connect
  // had created that file and so had nothing to copy, and the skills folder, deleted once both
  // skills have left it empty.
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "removed the Stop hook running orrin_wake from " + settingsPath(),
                         "removed the SessionStart hook running orrin_register from " + settingsPath(),
                         "removed the hooks running orrin_register at a session's waits from " + settingsPath(),
                         "removed mcp__marrowgate from " + settingsPath(),
                         "kept a copy of the old file at " + settingsPath() + ".marrowgate-backup",
                         "removed the marrowgate server from Claude Code",
                         "deleted the skill folder " + skillFolder("marrowgate"),
                         "deleted the skill folder " + skillFolder("orrin"),
                         "deleted the empty skills folder " + skillsFolder(),
                     }));
  EXPECT_FALSE(host.registered);
  EXPECT_EQ(slurp(settingsPath()), "{}\n");
  EXPECT_FALSE(fs::exists(skillFolder("orrin")));
  // Planning again finds nothing to do, so a second disconnect would be harmless.
  EXPECT_FALSE(runLoop(planDisconnect(environment, store, host))->needsAnything());
}

}  // namespace
}  // namespace marrowgate::claude
