// Holds many wait_for_card calls open on a running orrin_serve, all on one
// card, and measures the server while they wait and when the card changes:
// its resident memory and CPU over an idle stretch, then the delay between
// the change of the board and each waiter's answer: when the answer was out
// (the kernel's stamp of its arrival, which loopback gives as it is sent)
// and when this one-threaded client got to read it, which also counts the
// client's own turn through a thousand answers.
//
//   many_waiters PORT BOARD_FILE CARD SERVER_PID [WAITERS] [HOLD_SECONDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <sys/socket.h>
#include <time.h>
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

struct Waiter {
  Clock::time_point answered{};
  std::optional<timespec> arrived;  // the kernel's stamp, of the real-time clock
  std::string state;
};

// Reads what has come in on the socket, and the kernel's stamp of its
// arrival when it gives one: recvmsg's count (0 at the connection's end,
// below 0 when nothing was there to read).
ssize_t readStamped(tcp::socket& socket, beast::flat_buffer& buffer, std::optional<timespec>& arrived) {
  auto space = buffer.prepare(65536);
  iovec piece{space.data(), space.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  msghdr message{};
  message.msg_iov = &piece;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof(control);
  const ssize_t got = recvmsg(socket.native_handle(), &message, MSG_DONTWAIT);
  if (got <= 0) return got;
  buffer.commit(static_cast<std::size_t>(got));
  for (cmsghdr* each = CMSG_FIRSTHDR(&message); each != nullptr; each = CMSG_NXTHDR(&message, each)) {
    if (each->cmsg_level == SOL_SOCKET && each->cmsg_type == SO_TIMESTAMPNS) {
      timespec stamp{};
      std::memcpy(&stamp, CMSG_DATA(each), sizeof(stamp));
      arrived = stamp;
    }
  }
  return got;
}

double millisecondsBetween(const timespec& from, const timespec& to) {
  return static_cast<double>(to.tv_sec - from.tv_sec) * 1e3 + static_cast<double>(to.tv_nsec - from.tv_nsec) / 1e6;
}

asio::awaitable<void> waitOnCard(unsigned short port, std::string card, Waiter& waiter, int& connected) {
  tcp::socket socket(co_await asio::this_coro::executor);
  beast::error_code error;
  co_await socket.async_connect({asio::ip::make_address_v4("127.0.0.1"), port},
                                asio::redirect_error(asio::use_awaitable, error));
  if (error) co_return;
  const int on = 1;
  setsockopt(socket.native_handle(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on));
  http::request<http::string_body> request{http::verb::post, "/mcp", 11};
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::content_type, "application/json");
  request.body() = fmt::format(
      R"({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{{"name":"wait_for_card","arguments":{{"card":"{}","timeout_seconds":600}}}}}})",
      card);
  request.prepare_payload();
  co_await http::async_write(socket, request, asio::redirect_error(asio::use_awaitable, error));
  if (error) co_return;
  ++connected;
  beast::flat_buffer buffer;
  // The answer's first bytes, with their stamp; the rest is read as HTTP.
  for (ssize_t got = -1; got < 0;) {
    co_await socket.async_wait(tcp::socket::wait_read, asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return;
    got = readStamped(socket, buffer, waiter.arrived);
    if (got == 0) co_return;  // the server closed the connection
  }
  http::response<http::string_body> response;
  co_await http::async_read(socket, buffer, response, asio::redirect_error(asio::use_awaitable, error));
  waiter.answered = Clock::now();
  if (!error) {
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

  const long before = residentKilobytes(pid);
  asio::io_context loop(1);
  std::vector<Waiter> waiters(static_cast<std::size_t>(count));
  int connected = 0;
  for (auto& waiter : waiters) asio::co_spawn(loop, waitOnCard(port, card, waiter, connected), asio::detached);
  // Let every call arrive, then watch the server while all of them wait.
  while (connected < count) loop.run_for(std::chrono::milliseconds(10));
  loop.run_for(std::chrono::seconds(2));
  const long ticksBefore = cpuTicks(pid);
  const auto idleStart = Clock::now();
  loop.run_for(std::chrono::seconds(hold));
  const double idleSeconds = std::chrono::duration<double>(Clock::now() - idleStart).count();
  const long ticksAfter = cpuTicks(pid);
  const long during = residentKilobytes(pid);

  // The user acts on the card: another process's change of the board file,
  // timed from the moment it begins, so that the delays count its writing.
  timespec changeBegan{};
  clock_gettime(CLOCK_REALTIME, &changeBegan);
  const auto changed = Clock::now();
  std::thread change([&] {
    marrowgate::BoardFile file(boardPath);
    asio::io_context other;
    auto dismiss = [&]() -> asio::awaitable<void> {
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
  const double writing = std::chrono::duration<double, std::milli>(Clock::now() - changed).count();
  loop.run_for(std::chrono::seconds(3));

  std::vector<double> delays, outs;
  int answered = 0;
  for (const auto& waiter : waiters) {
    if (waiter.state == "dismissed") {
      ++answered;
      delays.push_back(std::chrono::duration<double, std::milli>(waiter.answered - changed).count());
      if (waiter.arrived) outs.push_back(millisecondsBetween(changeBegan, *waiter.arrived));
    }
  }
  std::sort(delays.begin(), delays.end());
  std::sort(outs.begin(), outs.end());
  const double cpu =
      100.0 * static_cast<double>(ticksAfter - ticksBefore) / static_cast<double>(sysconf(_SC_CLK_TCK)) / idleSeconds;
  std::printf("waiters held                    %d for %d s\n", count, hold);
  std::printf("server resident memory          %.1f MiB before, %.1f MiB while waiting\n", before / 1024.0,
              during / 1024.0);
  std::printf("server CPU while idle           %.2f %% of one core\n", cpu);
  std::printf("the change's own write           %.1f ms\n", writing);
  if (!outs.empty()) {
    std::printf("answers out after the change    %zu of %d; delay median %.0f ms, max %.0f ms\n", outs.size(), count,
                outs[outs.size() / 2], outs.back());
  }
  if (!delays.empty()) {
    std::printf("answers read by this client     %d of %d; delay median %.0f ms, max %.0f ms\n", answered, count,
                delays[delays.size() / 2], delays.back());
  } else {
    std::printf("answers read by this client     0 of %d\n", count);
  }
  return answered == count ? 0 : 1;
}
