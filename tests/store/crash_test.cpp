// Writers of every kind killed at random points, the store folder swapped for
// a copy behind a running server, and lock holders stalled past the stale
// age inside their update and right before their rename: every write that
// was acknowledged is on the board afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "background_process.h"
#include "core/store/board_file.h"
#include "process_run.h"
#include "run_loop.h"
#include "serve_process.h"
#include "temp_folder.h"

extern char** environ;

namespace marrowgate {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One `orrin add` of a note titled title.
struct CliWriter {
  std::unique_ptr<testing::BackgroundProcess> process;
  std::string title;
  std::optional<Clock::time_point> killAt;
  bool exited = false;
  bool killed = false;
};

CliWriter startCliWriter(const std::string& title, std::optional<Clock::time_point> killAt) {
  return CliWriter{.process = std::make_unique<testing::BackgroundProcess>(
                       testing::binPath("orrin"),
                       std::vector<std::string>{"add", "--session", "docs/main", "--kind", "note", "--title", title}),
                   .title = title,
                   .killAt = killAt};
}

// A client in a process of its own that adds notes through the server's REST
// routes until the server goes away, and writes the title of each note the
// server acknowledged to a file.
pid_t startServerClient(unsigned short port, const std::string& prefix, const std::string& acknowledged) {
  pid_t child = fork();
  if (child != 0) return child;
  int log = ::open(acknowledged.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  try {
    testing::HttpClient client(port);
    for (int i = 0; i < 100'000; ++i) {
      std::string title = prefix + std::to_string(i);
      auto response = client.send(boost::beast::http::verb::post, "/v1/cards",
                                  R"({"session":"docs/main","kind":"note","title":")" + title + "\"}");
      if (response.result_int() == 201) {
        std::string line = title + "\n";
        if (::write(log, line.data(), line.size()) < 0) _exit(1);
      }
      usleep(3000);  // room for the other writers
    }
  } catch (...) {
  }
  _exit(0);
}

TEST(Crash, AcknowledgedWritesSurviveKilledWritersMovedFoldersAndAStalledHolder) {
  testing::TempFolder root;
  const std::string home = root / "home";
  const std::string board = home + "/board.json";
  const std::string lock = board + ".lock";
  fs::create_directory(home);
  setenv("MARROWGATE_HOME", home.c_str(), 1);
  std::random_device device;
  const unsigned seed = device();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };

  ASSERT_EQ(testing::runProcess(std::string(MARROWGATE_BIN_DIR) + "/orrin",
                                {"register", "--project", "Docs", "--name", "Main"})
                .exitCode,
            0);

  std::set<std::string> acknowledged;
  int cliStarted = 0, cliKilled = 0, cliAcknowledged = 0, serverAcknowledged = 0, serverKills = 0, swaps = 0;
  bool stalledWritten = false;
  // Not rounds that swap the folder: a stalled writer holds the lock until
  // it goes on, and the swap needs it.
  constexpr int kRounds = 10, kStallRound = 5, kRenameStallRound = 8;

  for (int round = 0; round < kRounds; ++round) {
    auto server = std::make_unique<testing::ServeProcess>(home);
    ASSERT_NE(server->port(), 0);
    const std::string serverLog = root / ("server-" + std::to_string(round));

    pid_t stalled = -1;
    if (round == kStallRound) {
      // A writer stopped inside its update, holding the lock, for longer than
      // a lock file alone stays fresh (made old here instead of waiting ten
      // seconds): nobody takes its lock over.
      std::string helper = MARROWGATE_TEST_HELPER;
      std::vector<std::string> arguments{helper, board, "stalled", "1", "stop"};
      std::vector<char*> argv;
      for (auto& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      posix_spawn(&stalled, helper.c_str(), nullptr, nullptr, argv.data(), environ);
      int status = 0;
      ASSERT_EQ(waitpid(stalled, &status, WUNTRACED), stalled);
      ASSERT_TRUE(WIFSTOPPED(status));
      fs::last_write_time(lock, fs::file_time_type::clock::now() - std::chrono::seconds(60));
    }

    std::unique_ptr<testing::BackgroundProcess> stalledAtRename;
    const std::string stalledTitle = "cli-stalled-at-rename";
    if (round == kRenameStallRound) {
      // A writer held right before it renames its board over the store's,
      // when its check that the lock is still its own is behind it.
      testing::ProcessOptions options;
      options.keepInputOpen = true;
      stalledAtRename = std::make_unique<testing::BackgroundProcess>(
          MARROWGATE_STALL_AT_RENAME,
          std::vector<std::string>{"board.json", testing::binPath("orrin"), "add", "--session", "docs/main", "--kind",
                                   "note", "--title", stalledTitle},
          options);
      for (int i = 0; i < 1000 && stalledAtRename->err().find("stalled") == std::string::npos; ++i) usleep(10'000);
      ASSERT_NE(stalledAtRename->err().find("stalled"), std::string::npos) << stalledAtRename->err();
      fs::last_write_time(lock, fs::file_time_type::clock::now() - std::chrono::seconds(60));
    }

    // The server's writes start once a stalled writer holds the lock: a
    // writer that waits for its turn behind a busy lock is another test's.
    pid_t client = startServerClient(server->port(), "srv-" + std::to_string(round) + "-", serverLog);
    const auto start = Clock::now();
    std::vector<CliWriter> writers;
    for (int i = 0; i < 6; ++i) {
      std::optional<Clock::time_point> killAt;
      if (between(0, 1) == 1) killAt = Clock::now() + std::chrono::milliseconds(between(0, 60));
      writers.push_back(startCliWriter("cli-" + std::to_string(cliStarted++), killAt));
    }
    const auto serverKillAt = start + std::chrono::milliseconds(between(100, 400));
    const bool swapThisRound = round % 3 == 1;
    const auto swapAt = start + std::chrono::milliseconds(between(0, 80));
    bool swapped = false;
    int swapTries = 0;

    // Until every writer has ended and the server was killed.
    for (;;) {
      auto now = Clock::now();
      for (auto& writer : writers) {
        if (!writer.exited && writer.killAt && now >= *writer.killAt && !writer.killed) {
          ::kill(writer.process->pid(), SIGKILL);
          writer.killed = true;
        }
        if (!writer.exited) writer.exited = writer.process->wait(std::chrono::milliseconds(0)).has_value();
      }
      if (server && now >= serverKillAt) {
        ::kill(server->pid(), SIGKILL);
        server.reset();  // reaps it
        ++serverKills;
      }
      if (swapThisRound && !swapped && now >= swapAt) {
        // The folder is swapped for a copy of itself while the lock is held, so
        // no write falls between: the old folder is then removed whole. A writer that keeps coming back may win the
        // lock for a while: the swap tries again on the next pass.
        auto held = testing::runLoop(FileBoardStore(board).lock());
        if (held.ok()) {
          const std::string copy = root / "home.new";
          fs::create_directory(copy);
          fs::permissions(copy, fs::perms::owner_all);
          fs::copy_file(board, copy + "/board.json");
          ASSERT_EQ(::renameat2(AT_FDCWD, copy.c_str(), AT_FDCWD, home.c_str(), RENAME_EXCHANGE), 0);
          fs::remove_all(copy);
          ++swaps;
          swapped = true;
        } else {
          ASSERT_LT(++swapTries, 5) << held.failure().message;
        }
      }
      bool running = std::any_of(writers.begin(), writers.end(), [](const CliWriter& w) { return !w.exited; });
      if (!running && !server && (swapped || !swapThisRound)) break;
      usleep(1000);
    }
    int clientStatus = 0;
    waitpid(client, &clientStatus, 0);
    for (auto& writer : writers) {
      // An id on stdout is the acknowledgement, even from a writer killed after it.
      std::string out = writer.process->out();
      if (writer.killed) ++cliKilled;
      if (!out.empty() && out.back() == '\n') {
        acknowledged.insert(writer.title);
        ++cliAcknowledged;
      }
    }
    std::ifstream serverAcks(serverLog);
    for (std::string title; std::getline(serverAcks, title);) {
      acknowledged.insert(title);
      ++serverAcknowledged;
    }
    if (stalled > 0) {
      // Resumed, the stalled writer writes its change: nobody wrote meanwhile.
      ::kill(stalled, SIGCONT);
      int status = 0;
      ASSERT_EQ(waitpid(stalled, &status, 0), stalled);
      stalledWritten = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (stalledAtRename) {
      stalledAtRename->closeInput();
      auto outcome = stalledAtRename->wait();
      ASSERT_TRUE(outcome.has_value());
      EXPECT_EQ(outcome->exitCode, 0) << outcome->err;
      if (outcome->exitCode == 0) acknowledged.insert(stalledTitle);
    }
  }
  unsetenv("MARROWGATE_HOME");

  auto after = BoardFile(board).read();
  ASSERT_TRUE(after.ok()) << after.failure().message;
  std::set<std::string> titles;
  for (const auto& card : after->cards) titles.insert(card.title);
  int missing = 0;
  for (const auto& title : acknowledged) {
    if (titles.count(title) == 0) {
      ADD_FAILURE() << "acknowledged and lost: " << title;
      ++missing;
    }
  }
  EXPECT_NE(after->session("stalled-0"), nullptr);
  EXPECT_TRUE(stalledWritten);
  EXPECT_GT(cliAcknowledged, 0);
  EXPECT_GT(serverAcknowledged, 0);
  EXPECT_EQ(swaps, kRounds / 3);
  std::cout << "crash test: " << cliStarted << " command-line writers (" << cliKilled << " killed), " << cliAcknowledged
            << " acknowledged; " << serverAcknowledged << " server writes acknowledged, " << serverKills
            << " server kills; " << swaps << " folder swaps; " << acknowledged.size() << " acknowledged in all, "
            << missing << " missing; " << after->cards.size() << " cards on the board\n";
}

}  // namespace
}  // namespace marrowgate
