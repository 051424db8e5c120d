// orrin_register as Claude Code runs it: a hook with the messaging
// variables in its environment and the hook input on standard input.
#include <filesystem>

#include <gtest/gtest.h>

#include "background_process.h"
#include "temp_folder.h"

namespace marrowgate::testing {
namespace {

class OrrinRegister : public ::testing::Test {
 protected:
  ProcessOutcome run(const std::vector<std::string>& arguments, std::map<std::string, std::string> environment,
                     std::optional<std::string> input = std::nullopt) {
    environment["MARROWGATE_HOME"] = home.path();
    environment.try_emplace("CLAUDE_PROJECT_DIR", "");
    BackgroundProcess process(binPath("orrin_register"), arguments, {.environment = environment, .input = input});
    return process.wait().value_or(ProcessOutcome{});
  }
  std::string sessionFile(const std::string& name) { return home / ("sessions/" + name + ".json"); }

  TempFolder home;
  const std::map<std::string, std::string> messaging = {{"CLAUDE_CODE_MESSAGING_SOCKET", "/tmp/claude.sock"},
                                                        {"CLAUDE_CODE_MESSAGING_TOKEN", "t0k"}};
};

TEST_F(OrrinRegister, WritesTheSessionFileAndSaysSo) {
  ProcessOutcome outcome = run({"--name", "main.1"}, messaging, R"({"cwd":"/work/a","session_id":"x"})");
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.out, "registered main.1\n");
  std::string record = slurp(sessionFile("main.1"));
  const std::string start = R"({"socket":"/tmp/claude.sock","token":"t0k","cwd":"/work/a","name":"main.1","at":")";
  EXPECT_TRUE(record.starts_with(start)) << record;
  EXPECT_TRUE(record.ends_with("\"}")) << record;

  // A second run replaces the file; a cwd that is not a text falls back to
  // the project folder.
  auto second = messaging;
  second["CLAUDE_CODE_MESSAGING_TOKEN"] = "new";
  second["CLAUDE_PROJECT_DIR"] = "/work/project";
  EXPECT_EQ(run({"x", "--name", "main.1", "--name", "other"}, second, R"({"cwd":42})").out, "registered main.1\n");
  record = slurp(sessionFile("main.1"));
  EXPECT_NE(record.find(R"("token":"new","cwd":"/work/project")"), std::string::npos) << record;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home / "sessions"), {}), 1);
}

TEST_F(OrrinRegister, SaysWhyItRegisteredNothingAndStillExitsZero) {
  auto emptyToken = messaging;
  emptyToken["CLAUDE_CODE_MESSAGING_TOKEN"] = "";
  struct Case {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{}, messaging, "not registered: --name NAME is needed"},
      {{"--name"}, messaging, "not registered: --name NAME is needed"},
      {{"--name", "a/b"}, messaging, "not registered: a name is letters, digits, '.', '_' and '-'"},
      {{"--name", ""}, messaging, "not registered: a name is letters, digits, '.', '_' and '-'"},
      {{"--name", "s"}, emptyToken, "not registered s: no messaging variables in this hook's environment"},
      {{"--name", "s"}, {{"CLAUDE_CODE_MESSAGING_SOCKET", ""}, {"CLAUDE_CODE_MESSAGING_TOKEN", ""}},
       "not registered s: no messaging variables in this hook's environment"},
  };
  for (const auto& c : cases) {
    ProcessOutcome outcome = run(c.arguments, c.environment);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, c.line + "\n");
  }
  EXPECT_FALSE(std::filesystem::exists(home / "sessions"));

  // A store home that is a file: the folder cannot be made.
  std::filesystem::create_directories(home / "blocked");
  std::ofstream(home / "blocked/sessions") << "a file";
  auto blocked = messaging;
  blocked["MARROWGATE_HOME"] = home / "blocked";
  BackgroundProcess process(binPath("orrin_register"), {"--name", "s"}, {.environment = blocked});
  auto outcome = process.wait();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->exitCode, 0);
  EXPECT_TRUE(outcome->out.starts_with("not registered s: ")) << outcome->out;
}

}  // namespace
}  // namespace marrowgate::testing
