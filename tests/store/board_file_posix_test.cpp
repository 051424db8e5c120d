// The board file under what only this system can do to a process: a file
// size limit, too few descriptors, a writer stopped and killed, a child
// that ended but was not collected, a planted link.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <functional>

#include "board_file_fixture.h"
#include "core/store/board_file.h"
#include "platform/files.h"
#include "temp_folder.h"

extern char** environ;

namespace marrowgate {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing;

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What stands in the board's place and is no file is refused at once,
// without waiting for a writer that never comes.
TEST(BoardFileRead, AFifoOrADeviceInTheBoardsPlaceIsRefusedAtOnce) {
  TempFolder folder;
  const std::string path = folder / "board.json";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(BoardFile(path).read().failure(),
            Failure::io("The store could not be read (" + path + "): it is not a regular file"));
  EXPECT_EQ(registerOne(BoardFile(path), "s").failure().kind, FailureKind::io);
  fs::remove(path);
  fs::create_symlink("/dev/zero", path);
  EXPECT_EQ(BoardFile(path).read().failure(),
            Failure::io("The store could not be read (" + path + "): it is not a regular file"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  fs::remove(path);
}

// A writer that ended but was not collected by its parent holds nothing.
TEST(BoardFileLock, ALockOfAWriterThatEndedButWasNotCollectedIsTakenOverAtOnce) {
  TempFolder folder;
  const std::string path = folder / "board.json";
  pid_t zombie = fork();
  if (zombie == 0) _exit(0);
  // Ended: its stat says so (Z) once the system has let it go.
  siginfo_t ended{};
  for (int i = 0; i < 200 && ended.si_pid != zombie; ++i) {
    waitid(P_PID, zombie, &ended, WEXITED | WNOHANG | WNOWAIT);
    if (ended.si_pid != zombie) usleep(5000);
  }
  leaveLock(path, 0s, zombie);
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(registerOne(BoardFile(path), "s").ok());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_FALSE(fs::exists(path + ".lock"));
  waitpid(zombie, nullptr, 0);
}

TEST(BoardFileWrite, FailedWriteNamesTheBoardAndLeavesNoTemporary) {
  TempFolder folder;
  const std::string path = folder / "board.json";
  ASSERT_TRUE(registerOne(BoardFile(path), "s").ok());
  std::string before = readText(path);

  // A file size limit makes every write past 64 bytes fail, even for root.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 64;
  setrlimit(RLIMIT_FSIZE, &small);
  auto done = registerOne(BoardFile(path), "t");
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.failure().kind, FailureKind::io);
  EXPECT_TRUE(done.failure().message.starts_with("The store could not be written (" + path + "): "))
      << done.failure().message;
  EXPECT_EQ(readText(path), before);
  EXPECT_TRUE(strayTemporaries(folder.path()).empty());
  EXPECT_FALSE(fs::exists(path + ".lock"));
}

// What keeps a writer from the lock when it is not another writer: each
// ends at the timeout, waits without spinning, and says what it is.
TEST(BoardFileLock, CausesOtherThanAWriterEndInTimeAndNameThemselves) {
  struct Row {
    std::string_view name;
    std::function<void(const std::string& path)> setUp;
    std::string_view reason;
  };
  auto folderAtLock = [](std::chrono::seconds age) {
    return [age](const std::string& path) {
      fs::create_directories(path + ".lock/inside");
      fs::last_write_time(path + ".lock", fs::file_time_type::clock::now() - age);
    };
  };
  const Row rows[] = {
      {"a stale folder at the lock's name", folderAtLock(60s), "Is a directory"},
      {"a fresh folder at the lock's name", folderAtLock(0s), "Is a directory"},
      {"a file where the store folder should be", [](const std::string&) {}, "Not a directory"},
      {"a full disk", [](const std::string&) {}, "File too large"},
  };
  LockTimes quick;
  quick.timeout = 400ms;
  for (const Row& row : rows) {
    TempFolder folder;
    std::string path = folder / "store/board.json";
    fs::create_directories(folder / "store");
    row.setUp(path);
    if (row.reason == "Not a directory") {
      writeText(folder / "plain", "x");
      path = folder / "plain/board.json";
    }
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    if (row.reason == "File too large") {
      rlimit none = old;
      none.rlim_cur = 0;
      setrlimit(RLIMIT_FSIZE, &none);
    }
    const double cpuBefore = cpuSeconds();
    const auto started = std::chrono::steady_clock::now();
    auto done = runLoop(BoardFile(FileBoardStore(path, quick)).apply([](const Board& b) {
      return b.registerSession("s", "p", "n", DateTime::now());
    }));
    const auto waited = std::chrono::steady_clock::now() - started;
    const double cpu = cpuSeconds() - cpuBefore;
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_FALSE(done.ok()) << row.name;
    EXPECT_EQ(done.failure().kind, FailureKind::io) << row.name;
    EXPECT_EQ(done.failure().message, "The store could not be locked (" + path + ".lock): " + std::string(row.reason))
        << row.name;
    EXPECT_GE(waited, 400ms) << row.name;
    EXPECT_LT(waited, 1500ms) << row.name;
    EXPECT_LT(cpu, 0.2) << row.name << ": the writer spun while it waited";
  }
}

// A writer stopped inside its update (a stopped process, a stalled disk)
// keeps its lock however long it stalls: nobody writes meanwhile, so its
// board replaces none written after it read. Once it ends, even killed, the
// next writer has the lock at once.
TEST(BoardFileLock, AStalledWriterKeepsItsLockAndADeadOneLosesItAtOnce) {
  TempFolder folder;
  const std::string path = folder / "board.json";
  auto startStalled = [&](const std::string& prefix) {
    std::string board = path;
    std::string name = prefix;
    std::vector<char*> argv = {const_cast<char*>(MARROWGATE_TEST_HELPER),
                               board.data(),
                               name.data(),
                               const_cast<char*>("1"),
                               const_cast<char*>("stop"),
                               nullptr};
    pid_t child = 0;
    EXPECT_EQ(posix_spawn(&child, MARROWGATE_TEST_HELPER, nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, WUNTRACED), child);
    EXPECT_TRUE(WIFSTOPPED(status));
    // Far past the age at which a lock file alone counts as abandoned.
    fs::last_write_time(path + ".lock", fs::file_time_type::clock::now() - 60s);
    return child;
  };
  LockTimes quick;
  quick.timeout = 300ms;
  const BoardFile impatient(FileBoardStore(path, quick));

  pid_t stalled = startStalled("stalled");
  EXPECT_EQ(registerOne(impatient, "meanwhile").failure().kind, FailureKind::locked);
  ::kill(stalled, SIGCONT);
  int status = 0;
  ASSERT_EQ(waitpid(stalled, &status, 0), stalled);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the stalled writer's update is written";
  ASSERT_TRUE(registerOne(impatient, "after").ok());

  pid_t killed = startStalled("killed");
  ::kill(killed, SIGKILL);
  ASSERT_EQ(waitpid(killed, &status, 0), killed);
  ASSERT_TRUE(registerOne(impatient, "after-kill").ok()) << "a dead writer's lock is free at once";

  auto after = BoardFile(path).read();
  ASSERT_TRUE(after.ok());
  for (const char* id : {"stalled-0", "after", "after-kill"}) EXPECT_NE(after->session(id), nullptr) << id;
  EXPECT_EQ(after->session("killed-0"), nullptr);
  EXPECT_FALSE(fs::exists(path + ".lock"));
  EXPECT_TRUE(strayTemporaries(folder.path()).empty());
}

TEST(BoardFileWrite, TemporariesAreCreatedNewAndAbandonedOnesAreRemoved) {
  TempFolder folder;
  const std::string path = folder / "board.json";
  // Another user's link planted at this process's temporary name.
  writeText(folder / "victim", "keep");
  fs::create_symlink(folder / "victim", path + "." + std::to_string(getpid()) + ".tmp");
  // Left by a writer that was killed, by one that still runs, and for
  // another file.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string abandoned = path + "." + std::to_string(gone) + ".tmp";
  const std::string running = path + ".1.tmp";
  const std::string other = folder / ("other.json." + std::to_string(gone) + ".tmp");
  for (const std::string& each : {abandoned, running, other}) writeText(each, "{");

  // A write that takes the lock the usual way does not look through the folder.
  ASSERT_TRUE(registerOne(BoardFile(path), "first").ok());
  EXPECT_TRUE(fs::exists(abandoned));
  // The killed writer also left its lock, which the next writer takes over as
  // stale, and then clears what the dead writer left.
  writeText(path + ".lock", std::to_string(gone));
  fs::last_write_time(path + ".lock", fs::file_time_type::clock::now() - std::chrono::seconds(60));
  ASSERT_TRUE(registerOne(BoardFile(path), "s").ok());
  EXPECT_EQ(readText(folder / "victim"), "keep");
  EXPECT_NE(BoardFile(path).read()->session("s"), nullptr);
  EXPECT_FALSE(fs::exists(fs::symlink_status(path + "." + std::to_string(getpid()) + ".tmp")));
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(other));
}

// A temporary that could not be created (here for want of descriptors) leaves
// whatever already stands at its name.
TEST(BoardFileWrite, ATemporaryThatCouldNotBeOpenedRemovesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
#endif
  TempFolder folder;
  const std::string path = folder / "board.json.7.tmp";
  writeText(path, "keep");
  pid_t child = fork();
  if (child == 0) {
    rlimit few{32, 32};
    setrlimit(RLIMIT_NOFILE, &few);
    while (::open("/dev/null", O_RDONLY) >= 0) {
    }
    std::error_code error = platform::writeNewFileDurably(path, "lost");
    _exit(error == std::errc::too_many_files_open ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(readText(path), "keep");
}

}  // namespace
}  // namespace marrowgate
