// The idle cost of the Stop hook and the cost of a quiet run.
//
// 1. Holds one orrin_wake for a minute (or the seconds given) on an
//    unchanging board of about 200 KB, then on boards of about 200 KB and
//    2 MB that another writer changes every second on a lane the hook does
//    not watch (the busy board), its agent process alive, and reports its
//    CPU time (all of it, and the idle part after its first two seconds, per
//    minute) and its resident memory (now and at its peak), and both as
//    minimum, median and maximum over windows of 5 s.
// 2. Runs /bin/true 200 times directly (posix_spawn and waitpid), through
//    runQuiet in this process, and through a whole orrin_quiet process, and
//    reports the medians.
//
//   process_tools_bench [SECONDS]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "bench_boards.h"
#include "claude/agent_lanes.h"
#include "core/board/board_text.h"
#include "core/store/board_file.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "quiet/quiet_runner.h"

// POSIX leaves this declaration to the program. The spawn function copies the list into each
// child's environment.
extern char** environ;

namespace {

using namespace marrowgate;
using Clock = std::chrono::steady_clock;

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sorts its own copy, so the caller's samples keep their order. An even count gives the upper of
// the two middle values: 200 samples give index 100, the 101st smallest. There must be at least
// one sample.
double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// Reads until the stream ends instead of asking for a size, because files under /proc report a
// size of zero. A file that cannot be opened gives an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The CPU time of the process so far, to the nanosecond: the scheduler's
// own count (the clock ticks of /proc/{pid}/stat are 10 ms coarse).
double cpuMillisOf(pid_t pid) {
  // The first field is the time spent on the CPU, so 2500000 becomes 2.5 ms. If the process is
  // gone, the text is empty and the result is 0.
  std::istringstream fields(slurp(fmt::format("/proc/{}/schedstat", pid)));
  double nanoseconds = 0;
  fields >> nanoseconds;
  return nanoseconds / 1e6;
}

// A line of /proc/{pid}/status in kilobytes, such as VmRSS.
long statusKilobytes(pid_t pid, const std::string& name) {
  std::istringstream lines(slurp(fmt::format("/proc/{}/status", pid)));
  for (std::string line; std::getline(lines, line);) {
    // The colon keeps a name from matching a longer one that starts with it. std::stol skips the
    // blanks and stops at the unit, so "VmRSS:  5120 kB" gives 5120.
    if (line.starts_with(name + ":")) return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}

// Returns as soon as the child is started, with its input read from inputPath and its output
// discarded. The caller owns the child and must reap it with waitpid, as runOnce and holdTheHook
// do.
pid_t spawn(const std::string& program, const std::vector<std::string>& arguments, const std::string& inputPath,
            const std::vector<std::string>& extraEnvironment = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> all{program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of the vector above, which must not grow or go away
  // before the spawn call has returned.
  for (auto& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The extra entries go first because getenv in glibc returns the first match, so they win over
  // an inherited variable of the same name.
  std::vector<std::string> environment(extraEnvironment);
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

double runOnce(const std::string& program, const std::vector<std::string>& arguments) {
  auto start = Clock::now();
  pid_t child = spawn(program, arguments, "/dev/null");
  int status = 0;
  waitpid(child, &status, 0);
  return millisSince(start);
}

// Another writer's change of the board once a second, on a lane the hook
// does not watch: a note added, then taken away again, so that the board
// keeps its size.
void changeEverySecond(const std::string& path, const std::string& session, const std::atomic<bool>& stop) {
  BoardFile file(path);
  boost::asio::io_context loop;
  std::optional<std::string> added;
  while (!stop) {
    boost::asio::co_spawn(
        loop,
        [&]() -> boost::asio::awaitable<void> {
          if (added) {
            co_await file.apply([&](const Board& board) { return board.removeCard(*added); });
            added.reset();
          } else {
            CardDraft draft;
            draft.sessionId = session;
            draft.title = "A change elsewhere on the board";
            auto card =
                co_await file.update<Card>([&](const Board& board) { return board.addCard(draft, DateTime::now()); });
            if (card) added = card->id;
          }
        },
        boost::asio::detached);
    loop.restart();
    loop.run();
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

void holdTheHook(const std::string& folder, int seconds, std::size_t size, bool busy) {
  std::string home = folder + fmt::format("/home-{}-{}", size, busy ? "busy" : "still");
  std::filesystem::create_directories(home);
  Board board = bench::boardOfSize(size, DateTime::now());
  std::string text = encodeBoard(board);
  if (platform::writeFileAtomically(home + "/board.json", text)) std::abort();
  for (std::size_t i = 0; i < 3; ++i) linkAgentLane(home, "bench-agent", board.sessions[i].id);
  std::string input = folder + "/hook-input.json";
  std::ofstream(input) << R"({"session_id":"bench-agent","hook_event_name":"Stop"})";

  pid_t hook = spawn(std::string(MARROWGATE_BIN_DIR) + "/orrin_wake", {}, input,
                     {"MARROWGATE_HOME=" + home, fmt::format("CLAUDE_PID={}", getpid())});
  std::atomic<bool> stop{false};
  std::thread changer;
  if (busy) changer = std::thread(changeEverySecond, home + "/board.json", board.sessions.back().id, std::cref(stop));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  double startCpu = cpuMillisOf(hook);
  long startRss = statusKilobytes(hook, "VmRSS");
  // The held stretch in windows of 5 s: each window's CPU as a rate per
  // minute, and the resident memory at each window's end.
  std::vector<double> perMinute, residents;
  double windowCpu = startCpu;
  for (int left = seconds - 2; left > 0; left -= 5) {
    const int window = std::min(5, left);
    std::this_thread::sleep_for(std::chrono::seconds(window));
    const double cpu = cpuMillisOf(hook);
    perMinute.push_back((cpu - windowCpu) * 60.0 / window);
    residents.push_back(statusKilobytes(hook, "VmRSS") / 1024.0);
    windowCpu = cpu;
  }
  double endCpu = windowCpu;
  long rss = statusKilobytes(hook, "VmRSS"), peak = statusKilobytes(hook, "VmHWM");
  stop = true;
  if (changer.joinable()) changer.join();
  kill(hook, SIGTERM);
  int status = 0;
  waitpid(hook, &status, 0);
  double idlePerMinute = (endCpu - startCpu) * 60.0 / (seconds - 2);
  fmt::print("orrin_wake held {} s on a {} KB board of {} sessions and {} cards, {}:\n", seconds, text.size() / 1024,
             board.sessions.size(), board.cards.size(),
             busy ? "which another writer changes every second on a lane it does not watch" : "unchanging");
  fmt::print("  CPU: {:.2f} ms in all, of which {:.2f} ms in its first 2 s; idle: {:.3f} ms per minute\n", endCpu,
             startCpu, idlePerMinute);
  std::sort(perMinute.begin(), perMinute.end());
  std::sort(residents.begin(), residents.end());
  fmt::print("  CPU per minute over {} windows of 5 s: min {:.1f}  median {:.1f}  max {:.1f} ms\n", perMinute.size(),
             perMinute.front(), median(perMinute), perMinute.back());
  fmt::print("  resident at each window's end: min {:.1f}  median {:.1f}  max {:.1f} MiB\n", residents.front(),
             median(residents), residents.back());
  fmt::print("  resident: {:.1f} MiB after 2 s, {:.1f} MiB at the end, peak {:.1f} MiB\n", startRss / 1024.0,
             rss / 1024.0, peak / 1024.0);
  fmt::print("  ended by SIGTERM with exit code {}\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

void quietTrue() {
  constexpr int kRuns = 200;
  std::vector<double> direct, quiet, program;
  boost::asio::io_context loop;
  // Each round runs all three ways in turn, so a slow spell of the machine falls on all of them
  // and not on one median.
  for (int i = 0; i < kRuns; ++i) {
    direct.push_back(runOnce("/bin/true", {}));
    auto start = Clock::now();
    bool ok = false;
    boost::asio::co_spawn(
        loop,
        [&]() -> boost::asio::awaitable<void> {
          std::vector<std::string> command{"/bin/true"};
          auto run = co_await runQuiet(command, [](std::string_view) {});
          ok = run.ok() && run->exitCode == 0;
        },
        boost::asio::detached);
    // A run that ends for lack of work leaves the context stopped. Without the restart, the next
    // run would return at once, the coroutine would not finish and the check below would abort.
    loop.restart();
    loop.run();
    if (!ok) std::abort();
    quiet.push_back(millisSince(start));
    program.push_back(runOnce(std::string(MARROWGATE_BIN_DIR) + "/orrin_quiet", {"--", "/bin/true"}));
  }
  fmt::print("/bin/true, median of {} runs:\n", kRuns);
  fmt::print("  directly (posix_spawn, waitpid):  {:.3f} ms\n", median(direct));
  fmt::print("  through runQuiet in-process:      {:.3f} ms  ({:+.3f} ms)\n", median(quiet),
             median(quiet) - median(direct));
  fmt::print("  through an orrin_quiet process:   {:.3f} ms  ({:+.3f} ms)\n", median(program),
             median(program) - median(direct));
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 60;
  std::string folder = fmt::format("/tmp/marrowgate-process-bench-{}", getpid());
  std::filesystem::create_directories(folder);
  quietTrue();
  holdTheHook(folder, seconds, 200 * 1024, false);
  for (std::size_t size : {200u * 1024, 2048u * 1024}) holdTheHook(folder, seconds, size, true);
  std::filesystem::remove_all(folder);
  return 0;
}
