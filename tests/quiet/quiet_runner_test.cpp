// The quiet runner with real programs and real process trees.
#include "quiet/quiet_runner.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "background_process.h"
#include "platform/child_process.h"
#include "quiet_capture.h"
#include "run_loop.h"
#include "temp_folder.h"

namespace marrowgate {
namespace {

using namespace std::chrono_literals;
using testing::Captured;
using testing::processIsAlive;
using testing::runCaptured;
using testing::slurp;
using testing::TempFolder;

// The script is a single argument to sh -c, so quoting, expansion and background jobs are the
// shell's work.
Captured shell(const std::string& script, QuietOptions options = {}) {
  return runCaptured({"sh", "-c", script}, std::move(options));
}

// The process ids the script wrote into the file, one per line.
std::vector<int> idsIn(const std::string& path) {
  // Reading stops at the first word that is not a number. slurp gives empty text for a file that
  // cannot be opened, so a file not written yet gives an empty list and a test can poll with this.
  std::vector<int> ids;
  std::istringstream in(slurp(path));
  for (int id = 0; in >> id;) ids.push_back(id);
  return ids;
}

TEST(QuietRunner, PassesLinesAndTheExitCode) {
  // printf writes the bytes a, CR, LF, b: the first line must lose its CR as well as its LF, and
  // the last must arrive although no newline ends it.
  Captured c = shell("printf 'a\\r\\nb'; exit 3");
  ASSERT_TRUE(c.run.ok()) << c.run.failure().message;
  EXPECT_EQ(c.run->exitCode, 3u);
  EXPECT_FALSE(c.run->appeared.has_value());
  EXPECT_EQ(c.lines, (std::vector<std::string>{"a", "b"}));

  // Both streams reach the one callback. The shell then ends itself by a signal, which is reported
  // as 128 plus its number: 128 + 15 = 143 for SIGTERM.
  Captured both = shell("echo out; echo err >&2; kill -TERM $$");
  ASSERT_TRUE(both.run.ok());
  EXPECT_EQ(both.run->exitCode, 128u + SIGTERM);
  EXPECT_EQ(both.lines, (std::vector<std::string>{"out", "err"}));
}

TEST(QuietRunner, HandsArgumentsOverAsTheyAre) {
  // printf repeats its format for each argument, so five arguments give five lines. A dropped
  // empty argument would lose the "[]" line, and a shell in between would expand $HOME and *.
  Captured c = runCaptured({"printf", "[%s]\\n", "/home/you/Program Files/", "", "a \"b\" c", "$HOME", "*"});
  ASSERT_TRUE(c.run.ok());
  EXPECT_EQ(c.lines, (std::vector<std::string>{"[/home/you/Program Files/]", "[]", "[a \"b\" c]", "[$HOME]", "[*]"}));
}

TEST(QuietRunner, TheProgramSeesTheQuietMarkAndOnlyTheEnvironmentGiven) {
  TempFolder folder;
  QuietOptions options;
  // HOME is left out, so the script falls back to "nohome". The quiet mark is not in the map
  // either, so the runner has to add it.
  options.environment = platform::Environment{{"PATH", "/usr/bin:/bin"}, {"ONLY", "this"}};
  options.workingFolder = folder.path();
  // cat returns once its input is at an end, so "input-ended" shows that the program is not left
  // waiting for input.
  Captured c = shell("echo \"$MARROWGATE_QUIET $ONLY ${HOME:-nohome}\"; pwd; cat; echo input-ended", options);
  ASSERT_TRUE(c.run.ok());
  EXPECT_EQ(c.lines, (std::vector<std::string>{"1 this nohome", folder.path(), "input-ended"}));
}

TEST(QuietRunner, RefusesWhatCannotRun) {
  struct Refusal {
    std::vector<std::string> arguments;
    std::optional<std::string> folder;
    FailureKind kind;
    std::string message;
  };
  const std::vector<Refusal> refusals = {
      {{}, std::nullopt, FailureKind::invalid, "No command to run."},
      {{"true"}, "/no/such/folder", FailureKind::invalid, "The working folder is not there: /no/such/folder"},
      {{"no-such-program-here"},
       std::nullopt,
       FailureKind::io,
       "Could not start no-such-program-here (No such file or directory)."},
      {{"/etc/passwd"}, std::nullopt, FailureKind::io, "Could not start /etc/passwd (Permission denied)."},
  };
  for (const auto& refusal : refusals) {
    QuietOptions options;
    options.workingFolder = refusal.folder;
    Captured c = runCaptured(refusal.arguments, options);
    ASSERT_FALSE(c.run.ok());
    EXPECT_EQ(c.run.failure(), (Failure{refusal.kind, refusal.message}));
  }
}

TEST(QuietRunner, WaitsForAGrandchildThatHoldsTheOutput) {
  // The shell exits right after "early", but its background child still holds the output. The run
  // has to last until that child closes it, about 0.3 s later, or "late" would be lost.
  Captured c = shell("(sleep 0.3; echo late) & echo early");
  ASSERT_TRUE(c.run.ok());
  EXPECT_EQ(c.lines, (std::vector<std::string>{"early", "late"}));
  EXPECT_GE(c.took, 300ms);
}

TEST(QuietRunner, EndsADaemonThatLeftTheGroupWhenTheRunEnds_UnlessDetachedProgramsAreLeft) {
  for (bool leave : {false, true}) {
    SCOPED_TRACE(leave ? "detached programs left" : "the whole tree ended");
    TempFolder folder;
    std::string pids = folder / "pids";
    // The grandchild starts a session of its own, lets go of the output and
    // outlives its parent.
    QuietOptions options;
    options.leaveDetached = leave;
    // The parent loops until the pid file has content, so the id is there before the run can end.
    // exec keeps the process id, so the number the inner sh writes is also that of the sleep.
    Captured c = shell("setsid sh -c 'echo $$ > " + pids +
                           "; exec sleep 30' </dev/null >/dev/null 2>&1 &"
                           "while [ ! -s " +
                           pids + " ]; do sleep 0.01; done; echo parent-done",
                       options);
    ASSERT_TRUE(c.run.ok());
    EXPECT_EQ(c.lines, (std::vector<std::string>{"parent-done"}));
    EXPECT_LT(c.took, 10s);
    auto ids = idsIn(pids);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(processIsAlive(ids[0]), leave);
    // The survivor is the test's to end, or it would sleep on for up to 30 s.
    if (leave) ::kill(ids[0], SIGKILL);
  }
}

TEST(QuietRunner, ATimeoutEndsTheWholeTreeWith124) {
  TempFolder folder;
  std::string pids = folder / "pids";
  QuietOptions options;
  options.timeout = 500ms;
  // Three processes append their ids: the script's shell, a background child, and one that setsid
  // moves to another session. Inside the parentheses $$ is still the outer shell's id, so a new sh
  // is started there to write an id of its own.
  Captured c = shell("echo $$ >> " + pids + "; (echo $$ >/dev/null; sh -c 'echo $$ >> " + pids +
                         "; exec sleep 30') & setsid sh -c 'echo $$ >> " + pids +
                         "; exec sleep 30' & echo started; "
                         "sleep 30",
                     options);
  ASSERT_TRUE(c.run.ok());
  EXPECT_EQ(c.run->exitCode, kTimedOutExitCode);
  EXPECT_EQ(c.lines, (std::vector<std::string>{"started"}));
  EXPECT_GE(c.took, 500ms);
  EXPECT_LT(c.took, 15s);  // well before the 30 s sleep, even in a slow build
  auto ids = idsIn(pids);
  // Without the count, an empty list would let the loop below pass with nothing checked.
  EXPECT_EQ(ids.size(), 3u);
  for (int id : ids) EXPECT_FALSE(processIsAlive(id)) << "process " << id << " outlived the run";
}

TEST(QuietRunner, AStopEndsTheTreeAtOnce) {
  boost::asio::io_context loop;
  auto stop = std::make_shared<QuietStop>();
  // Stays empty unless the coroutine gets past its co_await. The detached token drops an
  // exception, so an empty value is what shows that the run broke off.
  std::optional<Result<QuietRun>> outcome;
  auto started = std::chrono::steady_clock::now();
  boost::asio::co_spawn(
      loop,
      [&]() -> boost::asio::awaitable<void> {
        QuietOptions options;
        options.stop = stop;
        std::vector<std::string> sleeper{"sleep", "30"};
        LineCallback ignore = [](std::string_view) {};
        Result<QuietRun> run = co_await runQuiet(sleeper, ignore, options);
        outcome = run;
      },
      boost::asio::detached);
  // The timer shares the loop with the run, so the stop is requested while the coroutine is
  // suspended in runQuiet. loop.run() returns once both have finished.
  boost::asio::steady_timer later(loop, 200ms);
  later.async_wait([&](boost::system::error_code) { stop->request(); });
  loop.run();
  ASSERT_TRUE(outcome && outcome->ok());
  EXPECT_TRUE((*outcome)->stopped);
  EXPECT_EQ((*outcome)->exitCode, 128u + SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
}

TEST(QuietRunner, ARunLeavesTheCallersOtherChildrenAlone) {
  // This child belongs to the test process, not to the run. The script leaves a daemon in a
  // session of its own, so the run has stray processes to deal with and must still pass this one
  // by.
  testing::BackgroundProcess other("sleep", {"30"});
  Captured c = shell("(setsid sleep 30 </dev/null >/dev/null 2>&1 &); echo done");
  ASSERT_TRUE(c.run.ok());
  EXPECT_TRUE(processIsAlive(other.pid()));
}

TEST(QuietRunner, AFailingLineCallbackEndsTheRunAndItsTree) {
  TempFolder folder;
  std::string pids = folder / "pids";
  boost::asio::io_context loop;
  std::exception_ptr failure;
  boost::asio::co_spawn(
      loop,
      [&]() -> boost::asio::awaitable<void> {
        // The id is written before the line is echoed, so it is in the file by the time the
        // callback throws.
        std::vector<std::string> script{"sh", "-c", "echo $$ > " + pids + "; echo one; sleep 30"};
        LineCallback failing = [](std::string_view) { throw std::runtime_error("no room"); };
        Result<QuietRun> run = co_await runQuiet(script, failing);
        // Reached only if runQuiet returns normally; the exception is expected to leave the
        // coroutine and arrive in the completion handler instead.
        ADD_FAILURE() << "the run went on after its callback failed";
      },
      [&](std::exception_ptr thrown) { failure = thrown; });
  loop.run();
  ASSERT_TRUE(failure);
  EXPECT_THROW(std::rethrow_exception(failure), std::runtime_error);
  auto ids = idsIn(pids);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_FALSE(processIsAlive(ids[0]));
}

TEST(StartDetached, TheProgramOutlivesItsStarterInASessionOfItsOwn) {
  TempFolder folder;
  std::string pidFile = folder / "pid";
  // The descriptors are listed before the process id is told, so the test
  // reads a finished list.
  Result<int> started = startDetached({"sh", "-c",
                                       "ls -l /proc/$$/fd > " + (folder / "fds") + "; echo $$ > " + pidFile +
                                           ".tmp; mv " + pidFile + ".tmp " + pidFile + "; exec sleep 30"},
                                      folder.path());
  ASSERT_TRUE(started.ok()) << started.failure().message;
  int pid = *started;
  for (int i = 0; i < 500 && idsIn(pidFile).empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(idsIn(pidFile), std::vector<int>{pid});
  std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  // The program name in stat stands in parentheses and may hold spaces or parentheses itself, so
  // parsing starts after the last one: "12 (a) b) S 1 12 12" gives state S, parent 1, group 12 and
  // session 12.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  char state = 0;
  int parent = 0, group = 0, session = 0;
  fields >> state >> parent >> group >> session;
  EXPECT_NE(parent, ::getpid());
  EXPECT_NE(session, ::getsid(0));
  // Only the three standard streams, all on the null device (ls itself adds
  // one for the folder it reads).
  std::string fds = slurp(folder / "fds");
  EXPECT_EQ(std::count(fds.begin(), fds.end(), '\n'), 5) << fds;
  EXPECT_FALSE(platform::waitForExit(pid, 50ms));
  ::kill(pid, SIGKILL);
  EXPECT_TRUE(platform::waitForExit(pid, 5000ms));

  Result<int> missing = startDetached({"no-such-program-here"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.failure().message, "Could not start no-such-program-here (No such file or directory).");
  EXPECT_EQ(startDetached({}).failure(), Failure::invalid("No command to run."));
}

TEST(WaitForExit, AProcessThatIsNotThereHasEnded) {
  testing::BackgroundProcess sleeper("sleep", {"1"});
  EXPECT_FALSE(platform::waitForExit(sleeper.pid(), 0ms));
  EXPECT_FALSE(platform::waitForExit(sleeper.pid(), 50ms));
  // The sleeper has ended, but wait() has not been called yet. An ended child keeps its id until
  // it is collected, and must count as ended all the same.
  EXPECT_TRUE(platform::waitForExit(sleeper.pid(), 5000ms));
  ASSERT_TRUE(sleeper.wait());
  EXPECT_TRUE(platform::waitForExit(sleeper.pid(), 0ms));
  // To kill(), 0 means the caller's own process group, so a bare probe would find it running; as
  // an id it has to count as ended.
  EXPECT_TRUE(platform::waitForExit(0, 0ms));
  EXPECT_TRUE(platform::waitForExit(4194304 + 17, 0ms));  // beyond the largest process id
}

TEST(Succeeded, OnlyExitCodeZeroBuilds) {
  EXPECT_TRUE(succeeded(QuietRun{.exitCode = 0}).ok());
  EXPECT_EQ(succeeded(QuietRun{.exitCode = 7}).failure(), Failure::io("orrin did not build: exit 7."));
  // A run that never started keeps its failure kind, here invalid, and its message gains the
  // prefix.
  EXPECT_EQ(succeeded(Failure::invalid("No command to run.")).failure(),
            Failure::invalid("orrin did not build: No command to run."));
}

}  // namespace
}  // namespace marrowgate
