// orrin_register as Claude Code runs it: a hook with the messaging
// variables in its environment and the hook input on standard input.
#include <algorithm>
#include <filesystem>

#include <unistd.h>

#include <gtest/gtest.h>

#include "background_process.h"
#include "temp_folder.h"

namespace marrowgate::testing {
namespace {

// Each test gets its own fixture object and so an empty store home of its own. The tests start the
// real program there and judge it by its exit code, its line of output and the files it leaves
// under sessions.
class OrrinRegister : public ::testing::Test {
 protected:
  // Takes the environment by value because it adds to it. Without an input argument,
  // BackgroundProcess is handed nullopt and not an empty text.
  ProcessOutcome run(const std::vector<std::string>& arguments, std::map<std::string, std::string> environment,
                     std::optional<std::string> input = std::nullopt) {
    // Assigned, not merely filled in, so this home replaces one set by the caller. A test that
    // needs another home has to start the program itself.
    environment["MARROWGATE_HOME"] = home.path();
    // Added only when the caller left it out, so a test can still name a project folder.
    environment.try_emplace("CLAUDE_PROJECT_DIR", "");
    BackgroundProcess process(binPath("orrin_register"), arguments, {.environment = environment, .input = input});
    // A run that yields no outcome becomes a default one, whose empty output fails the comparisons
    // with an expected line.
    return process.wait().value_or(ProcessOutcome{});
  }
  std::string sessionFile(const std::string& name) { return home / ("sessions/" + name + ".json"); }

  TempFolder home;
  // Const, so a test copies the map before it changes a variable.
  const std::map<std::string, std::string> messaging = {{"CLAUDE_CODE_MESSAGING_SOCKET", "/tmp/claude.sock"},
                                                        {"CLAUDE_CODE_MESSAGING_TOKEN", "t0k"}};
};

TEST_F(OrrinRegister, WritesTheSessionFileAndSaysSo) {
  ProcessOutcome outcome = run({"--name", "main.1"}, messaging, R"({"cwd":"/work/a","session_id":"x"})");
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.out, "registered main.1\n");
  std::string record = slurp(sessionFile("main.1"));
  // The time in "at" differs from run to run, so the record is checked in two parts: up to the
  // opening quote of the time, and from its closing quote on.
  const std::string start = R"({"socket":"/tmp/claude.sock","token":"t0k","cwd":"/work/a","name":"main.1","at":")";
  EXPECT_TRUE(record.starts_with(start)) << record;
  EXPECT_TRUE(record.ends_with(R"(","session_id":"x"})")) << record;
  // The token is a secret: the file and its folder are the user's alone.
  namespace fs = std::filesystem;
  // Equality, not a test of single bits: one more permission for the group or for others fails
  // here.
  EXPECT_EQ(fs::status(sessionFile("main.1")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(home / "sessions").permissions(), fs::perms::owner_all);

  // A second run replaces the file; a cwd that is not a text falls back to
  // the project folder.
  auto second = messaging;
  second["CLAUDE_CODE_MESSAGING_TOKEN"] = "new";
  second["CLAUDE_PROJECT_DIR"] = "/work/project";
  // Two rules of the command line show here as well: the stray "x" is passed over, and the first
  // --name wins over "other".
  EXPECT_EQ(run({"x", "--name", "main.1", "--name", "other"}, second, R"({"cwd":42})").out, "registered main.1\n");
  record = slurp(sessionFile("main.1"));
  EXPECT_NE(record.find(R"("token":"new","cwd":"/work/project")"), std::string::npos) << record;
  // Counts every entry in the folder, so a record for "other" or a leftover temporary file would
  // fail this too.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home / "sessions"), {}), 1);
}

// A registration keeps Claude Code's session id and the claude process, is
// the user's alone, and clears the registrations of sessions that ended or
// that it supersedes (the same socket: /clear keeps it under a new id).
TEST_F(OrrinRegister, KeepsTheSessionPrivateAndClearsEndedAndSupersededOnes) {
  // A process that has run and been waited for supplies the pid of an ended claude. The test's own
  // pid serves as the live one, as it lasts for the whole test.
  BackgroundProcess done("/bin/true", {});
  ASSERT_TRUE(done.wait());
  const std::string deadPid = std::to_string(done.pid()), livePid = std::to_string(::getpid());
  std::string socketHere = home / "live.sock", socketNew = home / "new.sock";
  // Empty ordinary files do for sockets: the "live" record below is kept with nothing listening at
  // its path.
  writeFile(socketHere, "");
  writeFile(socketNew, "");
  // Joins the values in unescaped, so they must hold no quote or backslash. The pid is written as
  // text, as the program writes it.
  auto record = [](std::string socket, std::string name, std::string pid) {
    return R"({"socket":")" + socket + R"(","token":"t","cwd":"/w","name":")" + name + R"(","at":"x","claude_pid":")" +
           pid + R"("})";
  };
  // This record and the next two each differ from "live" in one point: a socket path that does not
  // exist, an ended process, or the socket that the new registration uses.
  writeFile(sessionFile("no-socket"), record(home / "gone.sock", "no-socket", livePid));
  writeFile(sessionFile("dead-claude"), record(socketHere, "dead-claude", deadPid));
  writeFile(sessionFile("cleared"), record(socketNew, "cleared", livePid));
  writeFile(sessionFile("live"), record(socketHere, "live", livePid));
  // Content that cannot be read as a record is no ground for deletion, so this file has to
  // survive.
  writeFile(sessionFile("not-ours"), "{not json");

  auto environment = messaging;
  environment["CLAUDE_CODE_MESSAGING_SOCKET"] = socketNew;
  environment["CLAUDE_PID"] = livePid;
  ProcessOutcome outcome = run({"--name", "4b0f"}, environment, R"({"session_id":"4b0f-aa","cwd":"/w"})");
  EXPECT_EQ(outcome.out, "registered 4b0f\n");
  EXPECT_TRUE(slurp(sessionFile("4b0f")).ends_with(R"("session_id":"4b0f-aa","claude_pid":")" + livePid + "\"}"));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(home / "sessions")) {
    left.push_back(entry.path().filename().string());
  }
  // A directory is listed in no set order, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"4b0f.json", "live.json", "not-ours.json"}));
}

TEST_F(OrrinRegister, SaysWhyItRegisteredNothingAndStillExitsZero) {
  auto emptyToken = messaging;
  // A variable that is set but empty counts as missing, even with the other one present.
  emptyToken["CLAUDE_CODE_MESSAGING_TOKEN"] = "";
  struct Case {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    std::string line;
  };
  // A missing name and an empty one get different answers: a trailing --name has no value, while
  // "" is a value that breaks the naming rule. The line repeats the name only once it has passed
  // that rule.
  const std::vector<Case> cases = {
      {{}, messaging, "not registered: --name NAME is needed"},
      {{"--name"}, messaging, "not registered: --name NAME is needed"},
      {{"--name", "a/b"}, messaging, "not registered: a name is letters, digits, '.', '_' and '-'"},
      {{"--name", ""}, messaging, "not registered: a name is letters, digits, '.', '_' and '-'"},
      {{"--name", "s"}, emptyToken, "not registered s: no messaging variables in this hook's environment"},
      {{"--name", "s"},
       {{"CLAUDE_CODE_MESSAGING_SOCKET", ""}, {"CLAUDE_CODE_MESSAGING_TOKEN", ""}},
       "not registered s: no messaging variables in this hook's environment"},
  };
  for (const auto& c : cases) {
    ProcessOutcome outcome = run(c.arguments, c.environment);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, c.line + "\n");
  }
  // All the cases share one home, so this shows that none of them got as far as making the folder.
  EXPECT_FALSE(std::filesystem::exists(home / "sessions"));

  // A store home that is a file: the folder cannot be made.
  std::filesystem::create_directories(home / "blocked");
  // The stream is a temporary, closed at the end of this statement, so the file is in place before
  // the program starts.
  std::ofstream(home / "blocked/sessions") << "a file";
  auto blocked = messaging;
  blocked["MARROWGATE_HOME"] = home / "blocked";
  // Started directly because run would put the usual home back.
  BackgroundProcess process(binPath("orrin_register"), {"--name", "s"}, {.environment = blocked});
  auto outcome = process.wait();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->exitCode, 0);
  EXPECT_TRUE(outcome->out.starts_with("not registered s: ")) << outcome->out;
}

}  // namespace
}  // namespace marrowgate::testing
