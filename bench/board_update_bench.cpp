// Measures one locked board update (registering a session) on boards of
// about 10 KB, 200 KB and 2 MB, beside the raw disk floor of the same file in
// the same run: create and delete the lock file, read the bytes, write them
// to a temporary file, fsync, rename, and in a second column the folder's
// flush, which the update makes too. The floor replaces the board file
// itself, so each update finds it changed by another writer and decodes it,
// as an agent's orrin command does; a table of the work apart from the disk
// (decode, copy, encode, and the free of a board read before) follows. Then times whole `orrin --help`
// processes beside /bin/true started the same way, and whole `orrin list` and
// `orrin add` processes on each board beside a bare start and one update.
//
//   board_update_bench [FOLDER]   (default: a fresh folder under /tmp)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "bench_boards.h"
#include "core/base/time_format.h"
#include "core/board/board_text.h"
#include "core/store/board_file.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/process.h"
#include "util/json_parse.h"

extern char** environ;

namespace {

using namespace marrowgate;
using Clock = std::chrono::steady_clock;
namespace json = boost::json;
using bench::boardOfSize;

double microsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

const char* sizeName(std::size_t size) {
  if (size < 100'000) return "10 KB";
  return size < 1'000'000 ? "200 KB" : "2 MB";
}

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// The disk work of one update without any JSON: the floor.
double floorOnce(const std::string& path, bool syncFolder) {
  auto start = Clock::now();
  std::string lock = path + ".lock";
  platform::ExclusiveFile held;
  if (held.create(lock, "1")) std::abort();
  std::string text;
  if (platform::readWholeFile(path, text)) std::abort();
  std::string temporary = path + ".bench.tmp";
  std::filesystem::remove(temporary);
  if (platform::writeNewFileDurably(temporary, text)) std::abort();
  if (platform::renameReplacing(temporary, path)) std::abort();
  if (syncFolder) (void)platform::syncFolder(std::filesystem::path(path).parent_path().string());
  std::filesystem::remove(lock);
  return microsSince(start);
}

double updateOnce(const BoardFile& file, boost::asio::io_context& loop) {
  auto start = Clock::now();
  bool ok = false;
  boost::asio::co_spawn(
      loop,
      [&]() -> boost::asio::awaitable<void> {
        auto done = co_await file.apply([](const Board& board) {
          return board.registerSession("bench/runner", "Bench", "Runner", DateTime::now());
        });
        ok = done.ok();
      },
      boost::asio::detached);
  loop.restart();
  loop.run();
  if (!ok) std::abort();
  return microsSince(start);
}

double spawnOnce(const char* program, std::vector<const char*> arguments) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv{const_cast<char*>(program)};
  for (const char* argument : arguments) argv.push_back(const_cast<char*>(argument));
  argv.push_back(nullptr);
  auto start = Clock::now();
  pid_t child = 0;
  if (posix_spawn(&child, program, &actions, nullptr, argv.data(), environ) != 0) std::abort();
  int status = 0;
  waitpid(child, &status, 0);
  double took = microsSince(start);
  posix_spawn_file_actions_destroy(&actions);
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  // The same memory policy as the programs, for the floor and the update alike.
  platform::keepFreedMemory();
  std::string folder = argc > 1 ? argv[1] : "";
  if (argc > 2 || folder.starts_with("-")) {
    // Not a folder: a folder named "--help" would be filled with boards.
    std::fprintf(stderr, "usage: board_update_bench [FOLDER]   (default: a fresh folder under /tmp)\n");
    return 2;
  }
  if (folder.empty()) {
    char pattern[] = "/tmp/marrowgate-bench-XXXXXX";
    folder = mkdtemp(pattern);
  }
  boost::asio::io_context loop;

  // The ratio is the update's over the floor with the folder flush, which
  // the update does too; taken round by round, as minimum, median, maximum.
  std::printf("%-8s %10s %12s %14s %12s   %s\n", "board", "bytes", "floor (us)", "+folder sync", "update (us)",
              "ratio to +folder sync: min / median / max");
  for (std::size_t size : {10'000u, 200'000u, 2'000'000u}) {
    std::string path = folder + "/board-" + std::to_string(size) + ".json";
    std::string text = encodeBoard(boardOfSize(size));
    if (platform::writeFileAtomically(path, text)) return 1;
    BoardFile file(path);
    int rounds = size > 1'000'000 ? 40 : 200;
    std::vector<double> floors, floorsSynced, updates;
    for (int i = 0; i < 5; ++i) updateOnce(file, loop);  // warm the caches
    for (int i = 0; i < rounds; ++i) {
      // Interleaved, so that both see the same state of the disk.
      floors.push_back(floorOnce(path, false));
      floorsSynced.push_back(floorOnce(path, true));
      updates.push_back(updateOnce(file, loop));
    }
    std::vector<double> ratios;
    for (std::size_t i = 0; i < updates.size(); ++i) ratios.push_back(updates[i] / floorsSynced[i]);
    std::sort(ratios.begin(), ratios.end());
    std::printf("%-8s %10zu %12.0f %14.0f %12.0f   %.2fx / %.2fx / %.2fx\n", sizeName(size), text.size(),
                median(floors), median(floorsSynced), median(updates), ratios.front(), median(ratios), ratios.back());
  }

  // Where an update's work goes, apart from the disk: the board decoded from
  // its text (what a fresh process or another writer's change costs), copied
  // (each change makes the board after it), and encoded.
  std::printf("\n%-8s %12s %12s %12s %12s %12s\n", "board", "decode (us)", "copy (us)", "encode (us)", "free (us)",
              "ns a byte");
  for (std::size_t size : {10'000u, 200'000u, 2'000'000u}) {
    const Board board = boardOfSize(size);
    const std::string text = encodeBoard(board);
    std::vector<double> decodes, copies, encodes, frees;
    for (int i = 0; i < (size > 1'000'000 ? 30 : 200); ++i) {
      auto start = Clock::now();
      auto decoded = decodeBoard(text, "bench");
      decodes.push_back(microsSince(start));
      if (!decoded) std::abort();
      {
        // A process that reads the board again lets the board it read
        // before go: every record's memory back to the heap.
        auto dropped = std::make_unique<Board>(std::move(decoded).value());
        start = Clock::now();
        dropped.reset();
        frees.push_back(microsSince(start));
      }
      start = Clock::now();
      Board copy = board;
      copies.push_back(microsSince(start));
      start = Clock::now();
      std::string encoded = encodeBoard(copy, text.size());
      encodes.push_back(microsSince(start));
      if (encoded.size() != text.size()) std::abort();
    }
    const double decode = median(decodes), copy = median(copies), encode = median(encodes), freed = median(frees);
    std::printf("%-8s %12.0f %12.0f %12.0f %12.0f %12.2f\n", sizeName(size), decode, copy, encode, freed,
                (decode + copy + encode + freed) * 1000.0 / static_cast<double>(text.size()));
  }

  std::string orrin = std::string(MARROWGATE_BIN_DIR) + "/orrin";
  std::vector<double> trues, helps;
  for (int i = 0; i < 20; ++i) {
    spawnOnce("/bin/true", {});
    spawnOnce(orrin.c_str(), {"--help"});
  }
  for (int i = 0; i < 300; ++i) {
    trues.push_back(spawnOnce("/bin/true", {}));
    helps.push_back(spawnOnce(orrin.c_str(), {"--help"}));
  }
  double t = median(trues), h = median(helps);
  std::printf("\nprocess           median (us)\n/bin/true         %11.0f\norrin --help      %11.0f   %.2fx\n", t, h,
              h / t);

  // Whole commands as agents run them, each board in a store home of its own.
  std::printf("\n%-8s %10s %12s %8s %12s %12s %8s\n", "board", "true (us)", "list (us)", "ratio", "update (us)",
              "add (us)", "ratio");
  for (std::size_t size : {10'000u, 200'000u, 2'000'000u}) {
    std::string home = folder + "/home-" + std::to_string(size);
    std::filesystem::create_directories(home);
    std::string path = home + "/board.json";
    const std::string board = encodeBoard(boardOfSize(size));
    setenv("MARROWGATE_HOME", home.c_str(), 1);
    BoardFile file(path);
    int rounds = size > 1'000'000 ? 20 : 60;
    std::vector<double> bare, lists, updates, adds;
    for (int i = 0; i < rounds; ++i) {
      // Each round starts from the board of the size named, not from one
      // grown by the rounds before.
      if (platform::writeFileAtomically(path, board)) return 1;
      bare.push_back(spawnOnce("/bin/true", {}));
      lists.push_back(spawnOnce(orrin.c_str(), {"list"}));
      updates.push_back(updateOnce(file, loop));
      adds.push_back(spawnOnce(orrin.c_str(), {"add", "--session", "project-0/agent-0", "--kind", "note", "--title",
                                               "A note from the benchmark"}));
    }
    double b = median(bare), l = median(lists), u = median(updates), a = median(adds);
    std::printf("%-8s %10.0f %12.0f %7.2fx %12.0f %12.0f %7.2fx\n",
                size < 100'000     ? "10 KB"
                : size < 1'000'000 ? "200 KB"
                                   : "2 MB",
                b, l, l / b, u, a, a / (b + u));
  }
  unsetenv("MARROWGATE_HOME");
  std::error_code ignored;
  if (argc <= 1) std::filesystem::remove_all(folder, ignored);
  return 0;
}
