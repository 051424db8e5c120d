// Holds many wait_for_card calls open on a running orrin_serve, all on one
// card, and measures the server while they wait and when the card changes:
// its resident memory and CPU over an idle stretch, then the delay between
// the change of the board and each waiter's answer.
//
//   many_waiters PORT BOARD_FILE CARD SERVER_PID [WAITERS] [HOLD_SECONDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "core/store/board_file.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Gives -1 when the status file cannot be read or has no such line. The label is six characters
// long, and stol skips the blanks and stops at the unit: "VmRSS:  1234 kB" gives 1234.
long residentKilobytes(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// The process's user and system time, in clock ticks.
long cpuTicks(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The command name stands in parentheses and may itself hold spaces or parentheses, so splitting
  // starts after the last one. That makes parts[0] the third field of the file, and fields 14 and
  // 15, the two times, become parts[11] and parts[12].
  auto fields = text.substr(text.rfind(')') + 2);
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at != std::string::npos) {
    auto next = fields.find(' ', at);
    parts.push_back(fields.substr(at, next == std::string::npos ? next : next - at));
    at = next == std::string::npos ? next : next + 1;
  }
  return std::stol(parts[11]) + std::stol(parts[12]);  // utime, stime
}

// An empty state means that no state was read. The time alone proves nothing, since it is also set
// when the read fails.
struct Waiter {
  Clock::time_point answered{};
  std::string state;
};

// The card is copied into the coroutine, but waiter and connected are references, so both must
// outlive it and the waiters must not move in memory.
asio::awaitable<void> waitOnCard(unsigned short port, std::string card, Waiter& waiter, int& connected) {
  tcp::socket socket(co_await asio::this_coro::executor);
  beast::error_code error;
  co_await socket.async_connect({asio::ip::make_address_v4("127.0.0.1"), port},
                                asio::redirect_error(asio::use_awaitable, error));
  if (error) co_return;
  http::request<http::string_body> request{http::verb::post, "/mcp", 11};
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::content_type, "application/json");
  // The doubled braces are fmt's escape for single ones. The call's timeout of 600 seconds has to
  // exceed the hold time, or waits could end before the card changes.
  request.body() = fmt::format(
      R"({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{{"name":"wait_for_card","arguments":{{"card":"{}","timeout_seconds":600}}}}}})",
      card);
  request.prepare_payload();
  co_await http::async_write(socket, request, asio::redirect_error(asio::use_awaitable, error));
  if (error) co_return;
  // Counts a call once its request is written, not when it is answered, so main can tell when all
  // the calls are on their way.
  ++connected;
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  co_await http::async_read(socket, buffer, response, asio::redirect_error(asio::use_awaitable, error));
  waiter.answered = Clock::now();
  if (!error) {
    // The searched text is nine characters long, so the value starts at at + 9 and runs to the
    // next quote: "state":"dismissed" gives dismissed.
    auto at = response.body().find("\"state\":\"");
    if (at != std::string::npos)
      waiter.state = response.body().substr(at + 9, response.body().find('"', at + 9) - at - 9);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: many_waiters PORT BOARD_FILE CARD SERVER_PID [WAITERS] [HOLD_SECONDS]\n");
    return 2;
  }
  const auto port = static_cast<unsigned short>(std::stoi(argv[1]));
  const std::string boardPath = argv[2], card = argv[3];
  const int pid = std::stoi(argv[4]);
  const int count = argc > 5 ? std::stoi(argv[5]) : 1000;
  const int hold = argc > 6 ? std::stoi(argv[6]) : 30;

  // Read before any connection is opened, as the baseline for the memory the waiters cost.
  const long before = residentKilobytes(pid);
  asio::io_context loop(1);
  // Sized once and never resized, because every coroutine keeps a reference to its element. One
  // thread runs them all, so the shared counter needs no lock.
  std::vector<Waiter> waiters(static_cast<std::size_t>(count));
  int connected = 0;
  for (auto& waiter : waiters) asio::co_spawn(loop, waitOnCard(port, card, waiter, connected), asio::detached);
  // Let every call arrive, then watch the server while all of them wait.
  while (connected < count) loop.run_for(std::chrono::milliseconds(10));
  // Gives the server time to take in requests that were only just written, so that their cost
  // stays out of the idle measurement.
  loop.run_for(std::chrono::seconds(2));
  const long ticksBefore = cpuTicks(pid);
  const auto idleStart = Clock::now();
  loop.run_for(std::chrono::seconds(hold));
  // The real elapsed time is used rather than hold, so that an overrun does not distort the CPU
  // share.
  const double idleSeconds = std::chrono::duration<double>(Clock::now() - idleStart).count();
  const long ticksAfter = cpuTicks(pid);
  const long during = residentKilobytes(pid);

  // The user acts on the card: another process's change of the board file.
  std::thread change([&] {
    marrowgate::BoardFile file(boardPath);
    asio::io_context other;
    auto dismiss = [&]() -> asio::awaitable<void> {
      // Works on a copy of the board that apply passes in. If no card has this id, the copy is
      // returned unchanged and no failure is printed.
      auto done = co_await file.apply([&](const marrowgate::Board& board) -> marrowgate::Result<marrowgate::Board> {
        marrowgate::Board next = board;
        for (auto& each : next.cards.edit()) {
          if (each.id == card) each.status = marrowgate::CardStatus::dismissed;
        }
        return next;
      });
      if (!done) std::fprintf(stderr, "the change failed: %s\n", done.failure().message.c_str());
    };
    asio::co_spawn(other, dismiss(), asio::detached);
    other.run();
  });
  change.join();
  // Taken after the change is complete. The waiters' loop does not run during the join, so no
  // answer is stamped earlier than this and no delay is negative.
  const auto changed = Clock::now();
  // A waiter whose answer is not read within these three seconds keeps an empty state and counts
  // as unanswered.
  loop.run_for(std::chrono::seconds(3));

  std::vector<double> delays;
  int answered = 0;
  for (const auto& waiter : waiters) {
    if (waiter.state == "dismissed") {
      ++answered;
      delays.push_back(std::chrono::duration<double, std::milli>(waiter.answered - changed).count());
    }
  }
  std::sort(delays.begin(), delays.end());
  // Ticks become seconds, then a share of the idle time: 30 ticks at 100 per second over 30 s is
  // 0.3 s of work, or 1 %.
  const double cpu =
      100.0 * static_cast<double>(ticksAfter - ticksBefore) / static_cast<double>(sysconf(_SC_CLK_TCK)) / idleSeconds;
  std::printf("waiters held                    %d for %d s\n", count, hold);
  std::printf("server resident memory          %.1f MB before, %.1f MB while waiting\n", before / 1024.0,
              during / 1024.0);
  std::printf("server CPU while idle           %.2f %% of one core\n", cpu);
  if (!delays.empty()) {
    std::printf("answered after the change       %d of %d; delay median %.0f ms, max %.0f ms\n", answered, count,
                delays[delays.size() / 2], delays.back());
  } else {
    std::printf("answered after the change       0 of %d\n", count);
  }
  // Succeeds only if every waiter read the dismissed state, so a script can rely on the exit code.
  return answered == count ? 0 : 1;
}
