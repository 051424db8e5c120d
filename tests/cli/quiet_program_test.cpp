// orrin_quiet as a real process.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "background_process.h"
#include "temp_folder.h"

namespace marrowgate::testing {
namespace {

using namespace std::chrono_literals;

// Runs orrin_quiet to its end. If it does not end, the failure is recorded and an empty outcome
// returned, so the caller's checks go on without touching an empty optional.
ProcessOutcome quiet(const std::vector<std::string>& arguments) {
  BackgroundProcess process(binPath("orrin_quiet"), arguments);
  auto outcome = process.wait();
  EXPECT_TRUE(outcome.has_value()) << "orrin_quiet did not end";
  return outcome.value_or(ProcessOutcome{});
}

TEST(OrrinQuiet, CarriesTheExitCodeIntoTheExitFile) {
  TempFolder folder;
  std::string exitFile = folder / "exit";
  // The shell's printf turns the escapes into a CRLF and leaves the last line open. orrin_quiet
  // passes on "one\ntwo\n": the CR is gone and the open line is closed.
  ProcessOutcome outcome = quiet({"--exit-file", exitFile, "--", "sh", "-c", "printf 'one\\r\\ntwo'; exit 3"});
  EXPECT_EQ(outcome.exitCode, 3);
  EXPECT_EQ(outcome.out, "one\ntwo\n");
  EXPECT_EQ(slurp(exitFile), "3\n");
  // Written whole: no temporary is left beside it.
  auto entries =
      std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator());
  // The one entry is the exit file itself.
  EXPECT_EQ(entries, 1);
}

TEST(OrrinQuiet, AppendsToTheLog) {
  TempFolder folder;
  std::string log = folder / "run.log";
  std::ofstream(log) << "earlier\n";
  // Both streams of the command end up in the log, after what was there before.
  ProcessOutcome outcome = quiet({"--log", log, "--", "sh", "-c", "echo a; echo b >&2"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(slurp(log), "earlier\na\nb\n");

  // The command is not started at all. The complaint goes to standard error and, in the same
  // words, to the log.
  ProcessOutcome missing = quiet({"--log", log, "--cwd", folder / "gone", "--", "true"});
  EXPECT_EQ(missing.exitCode, 2);
  std::string line = "orrin_quiet: The working folder is not there: " + (folder / "gone") + "\n";
  EXPECT_EQ(missing.err, line);
  EXPECT_EQ(slurp(log), "earlier\na\nb\n" + line);
}

TEST(OrrinQuiet, ATimeoutEndsTheTreeWith124) {
  TempFolder folder;
  std::string exitFile = folder / "exit";
  auto started = std::chrono::steady_clock::now();
  ProcessOutcome outcome = quiet({"--timeout", "0.5", "--exit-file", exitFile, "--", "sh", "-c", "sleep 30"});
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(outcome.exitCode, 124);
  EXPECT_EQ(slurp(exitFile), "124\n");
  // The lower bound shows that the command was really given its half second.
  EXPECT_GE(took, 500ms);
  EXPECT_LT(took, 15s);  // well before the 30 s sleep, even in a slow build
}

TEST(OrrinQuiet, RefusesBadCallsWithUsage) {
  const std::string usage = "Usage: orrin_quiet [options] -- COMMAND [ARGUMENT ...]\n";
  struct Refusal {
    std::vector<std::string> arguments;
    std::string errStart;
  };
  // A call of the wrong shape gets the usage alone; a bad timeout gets its message first, then an
  // empty line and the usage. The last two rows give the start of the text expected.
  const std::vector<Refusal> refusals = {
      {{"--timeout", "3"}, usage},       // no "--"
      {{"--"}, usage},                   // no command
      {{"stray", "--", "true"}, usage},  // words before "--"
      {{"--timeout", "0", "--", "true"}, "--timeout is a number of seconds above zero.\n\n" + usage},
      {{"--timeout", "-1", "--", "true"}, "--timeout is a number of seconds above zero.\n\n" + usage},
      {{"--timeout", "soon", "--", "true"}, "--timeout is a number of seconds above zero.\n\n" + usage},
      {{"--no-such", "--", "true"}, "The following argument was not expected: --no-such"},
      {{"--", "no-such-program-here"},
       "orrin_quiet: Could not start no-such-program-here (No such file or directory).\n"},
  };
  for (const auto& refusal : refusals) {
    ProcessOutcome outcome = quiet(refusal.arguments);
    EXPECT_EQ(outcome.exitCode, 2) << ::testing::PrintToString(refusal.arguments);
    EXPECT_TRUE(outcome.err.starts_with(refusal.errStart)) << outcome.err;
    EXPECT_EQ(outcome.out, "");
  }
}

TEST(OrrinQuiet, EndsTheTreeWhenItIsEndedItself) {
  TempFolder folder;
  std::string pids = folder / "pids";
  std::string exitFile = folder / "exit";
  // The inner shell runs under setsid in a session of its own, so a signal to the outer process
  // group would miss it. exec keeps its pid, so the number written to the file is that of the
  // running sleep.
  BackgroundProcess process(
      binPath("orrin_quiet"),
      {"--exit-file", exitFile, "--", "sh", "-c",
       "setsid sh -c 'echo $$ >> " + pids + "; exec sleep 30' & echo $$ >> " + pids + "; echo up; sleep 30"});
  ASSERT_TRUE(process.waitForOutput("up\n"));
  auto lines = [&] {
    std::string text = slurp(pids);
    return std::count(text.begin(), text.end(), '\n');
  };
  // "up" can be printed before the background shell has written its pid, so this waits up to 5 s
  // for the second line.
  for (int i = 0; i < 500 && lines() < 2; ++i) std::this_thread::sleep_for(10ms);
  ::kill(process.pid(), SIGTERM);
  auto outcome = process.wait();
  ASSERT_TRUE(outcome);
  // 128 plus 15 is 143, the shell's convention for an end by SIGTERM, and the exit file gets the
  // same number.
  EXPECT_EQ(outcome->exitCode, 128 + SIGTERM);
  EXPECT_EQ(slurp(exitFile), std::to_string(128 + SIGTERM) + "\n");
  std::istringstream ids(slurp(pids));
  int count = 0;
  for (int pid = 0; ids >> pid; ++count) EXPECT_FALSE(processIsAlive(pid)) << pid;
  // Without this count, an empty pid file would pass the loop above with nothing checked.
  EXPECT_EQ(count, 2);
}

// A child that writes without pause: a stop signal or the timeout ends the
// tree at once, whether standard output keeps up (the null device) or is a
// pipe that nobody reads.
TEST(OrrinQuiet, SignalsAndTimeoutsEndAFastWriterAtOnce) {
  struct Row {
    bool stalledOutput;
    bool signal;  // else --timeout 1
    int exitCode;
  };
  // Both kinds of output, each with both ways of ending.
  for (const Row& row : {Row{false, true, 128 + SIGTERM}, Row{true, true, 128 + SIGTERM}, Row{false, false, 124},
                         Row{true, false, 124}}) {
    SCOPED_TRACE(::testing::Message() << "stalled output " << row.stalledOutput << ", signal " << row.signal);
    // The parent keeps the read end open and does not read from it, so a full pipe blocks the
    // writer. If it were closed, the writer would fail with a broken pipe, and the row would test
    // something else.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    pid_t quiet = fork();
    if (quiet == 0) {
      int out = row.stalledOutput ? ends[1] : ::open("/dev/null", O_WRONLY);
      dup2(out, 1);
      std::string program = binPath("orrin_quiet");
      if (row.signal) {
        execl(program.c_str(), "orrin_quiet", "--", "yes", "a fast writer", static_cast<char*>(nullptr));
      } else {
        execl(program.c_str(), "orrin_quiet", "--timeout", "1", "--", "yes", "a fast writer",
              static_cast<char*>(nullptr));
      }
      _exit(127);
    }
    ::close(ends[1]);
    // For the timeout rows the clock starts here, so the 3 s below include the 1 s timeout. The
    // signal rows set it again just before the signal.
    auto started = std::chrono::steady_clock::now();
    if (row.signal) {
      // Once its child runs, orrin_quiet handles the signal (a sanitizer
      // build starts slowly: a signal before that would end it unhandled).
      std::string children = "/proc/" + std::to_string(quiet) + "/task/" + std::to_string(quiet) + "/children";
      for (int i = 0; i < 1000 && slurp(children).empty(); ++i) std::this_thread::sleep_for(10ms);
      // Gives the writer time to fill the pipe in the stalled row, so that the signal arrives
      // while output is stuck.
      std::this_thread::sleep_for(300ms);
      started = std::chrono::steady_clock::now();
      ::kill(quiet, SIGTERM);
    }
    int status = 0;
    pid_t ended = 0;
    // Polls without blocking for about 5 s, so a program that hangs becomes a failed check and not
    // a hung test run.
    for (int i = 0; i < 500 && ended == 0; ++i) {
      ended = waitpid(quiet, &status, WNOHANG);
      if (ended == 0) std::this_thread::sleep_for(10ms);
    }
    ::close(ends[0]);
    if (ended == 0) {
      ::kill(quiet, SIGKILL);
      // Collects the killed process. Its status now tells of the SIGKILL, so the checks below are
      // skipped for this row.
      waitpid(quiet, &status, 0);
      ADD_FAILURE() << "orrin_quiet did not end within 5 s";
      continue;
    }
    // orrin_quiet must exit by itself with 143 after the signal; dying from the signal unhandled
    // would fail WIFEXITED.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == row.exitCode) << status;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  }
}

}  // namespace
}  // namespace marrowgate::testing
