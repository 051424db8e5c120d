// The quiet runner with real Windows programs and process trees.
#include "quiet/quiet_runner.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "quiet_capture.h"
#include "run_loop.h"
#include "temp_folder.h"

namespace marrowgate {
namespace {

using namespace std::chrono_literals;
using testing::Captured;
using testing::runCaptured;
using testing::TempFolder;

TEST(QuietRunner, PassesLinesAndTheExitCode) {
  // echo prints everything up to the "&", so a space before it would become part of the line:
  // "echo a &" would give "a " and fail the comparison.
  Captured c = runCaptured({"cmd.exe", "/c", "echo a& echo b>&2& exit /b 3"});
  ASSERT_TRUE(c.run.ok()) << c.run.failure().message;
  EXPECT_EQ(c.run->exitCode, 3u);
  EXPECT_EQ(c.lines, (std::vector<std::string>{"a", "b"}));
}

TEST(QuietRunner, HandsArgumentsOverAsTheyAreAndMarksTheRun) {
  TempFolder folder;
  QuietOptions options;
  options.workingFolder = folder.path();
  // The trailing backslash and the inner quotes are the hard cases: in a quoted Windows argument
  // \" stands for a quote character, so a lone backslash before the closing quote would run this
  // argument into the next. %HOME% must arrive unexpanded.
  Captured c = runCaptured(
      {MARROWGATE_QUIET_PROBE, "--exit", "7", "C:\\Program Files\\", "", "a \"b\" c", "%HOME%", "*"}, options);
  ASSERT_TRUE(c.run.ok()) << c.run.failure().message;
  EXPECT_EQ(c.run->exitCode, 7u);
  // Two lines about the run and one for each of the five arguments after the exit code make 7.
  // This is asserted because the checks below index into the list.
  ASSERT_EQ(c.lines.size(), 7u);
  EXPECT_EQ(c.lines[0], "quiet=1");
  // The first 7 characters are the line's label. One folder can be spelled in several ways on
  // Windows, so the two are compared as folders and not as text.
  EXPECT_TRUE(platform::isSameFolder(c.lines[1].substr(7), folder.path())) << c.lines[1];
  EXPECT_EQ(std::vector<std::string>(c.lines.begin() + 2, c.lines.end()),
            (std::vector<std::string>{"[C:\\Program Files\\]", "[]", "[a \"b\" c]", "[%HOME%]", "[*]"}));
}

TEST(QuietRunner, RefusesWhatCannotRun) {
  TempFolder folder;
  testing::writeFile(folder / "script.cmd", "@echo %1\r\n");
  struct Refusal {
    std::vector<std::string> arguments;
    std::optional<std::string> folder;
    Failure failure;
  };
  const std::vector<Refusal> refusals = {
      {{}, std::nullopt, Failure::invalid("No command to run.")},
      {{"cmd.exe"}, "C:\\no\\such\\folder", Failure::invalid("The working folder is not there: C:\\no\\such\\folder")},
      {{"no-such-program-here"}, std::nullopt, Failure::io("Could not start no-such-program-here (Win32 2).")},
      // The command shell would read "&" as its own: never handed to a batch file.
      {{folder / "script.cmd", "a&calc"},
       std::nullopt,
       Failure::io("Could not start " + (folder / "script.cmd") + " (Win32 160).")},
  };
  for (const auto& refusal : refusals) {
    QuietOptions options;
    options.workingFolder = refusal.folder;
    Captured c = runCaptured(refusal.arguments, options);
    ASSERT_FALSE(c.run.ok());
    EXPECT_EQ(c.run.failure(), refusal.failure);
  }
  // The same batch file runs with a plain argument, so the refusal above comes from the "&" and
  // not from the file being a script.
  Captured plain = runCaptured({folder / "script.cmd", "plain"});
  ASSERT_TRUE(plain.run.ok()) << plain.run.failure().message;
  EXPECT_EQ(plain.lines, (std::vector<std::string>{"plain"}));
}

TEST(QuietRunner, ATimeoutEndsTheWholeTreeWith124) {
  TempFolder folder;
  const std::string pids = folder / "pids";
  QuietOptions options;
  options.timeout = 1s;
  // Both the probe and its sleeper have to write their ids before the 1 s timeout, while the 30000
  // ms sleep lasts well beyond it.
  Captured c = runCaptured({MARROWGATE_QUIET_PROBE, "--pid-to", pids, "--spawn-sleeper", "--sleep", "30000"}, options);
  ASSERT_TRUE(c.run.ok()) << c.run.failure().message;
  EXPECT_EQ(c.run->exitCode, kTimedOutExitCode);
  EXPECT_LT(c.took, 15s);
  std::istringstream in(testing::readFile(pids));
  std::vector<int> ids;
  for (int id = 0; in >> id;) ids.push_back(id);
  // Two ids are required, since the loop below would pass on an empty list.
  EXPECT_EQ(ids.size(), 2u) << "the probe and the sleeper it started";
  for (int id : ids) EXPECT_FALSE(platform::processRuns(id)) << "process " << id << " outlived the run";
}

TEST(StartDetached, TheProgramOutlivesTheRunThatStartedIt) {
  TempFolder folder;
  const std::string pids = folder / "pids";
  Result<int> pid = startDetached({MARROWGATE_QUIET_PROBE, "--pid-to", pids, "--sleep", "30000"}, folder.path());
  ASSERT_TRUE(pid.ok()) << pid.failure().message;
  // Polls at most 100 times 50 ms, about 5 s, for the probe to write its id; stoi below throws on
  // empty text.
  for (int i = 0; i < 100 && testing::readFile(pids).empty(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(std::stoi(testing::readFile(pids)), *pid);
  EXPECT_TRUE(platform::processRuns(*pid));
  EXPECT_FALSE(platform::waitForExit(*pid, 100ms));
  // The program would otherwise go on for the rest of its 30 s after the test.
  testing::endProcess(*pid);
  EXPECT_TRUE(platform::waitForExit(*pid, 5s));
}

}  // namespace
}  // namespace marrowgate
