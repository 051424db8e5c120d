// The server as agents meet it: a real orrin_serve process over TCP.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "background_process.h"
#include "core/store/board_file.h"
#include "process_run.h"
#include "run_loop.h"
#include "serve_process.h"
#include "temp_folder.h"
#include "user_acts.h"

namespace marrowgate {
namespace {

namespace http = boost::beast::http;
using testing::HttpClient;
using testing::ServeProcess;
using testing::TempFolder;
using namespace std::chrono_literals;

TEST(ServeProcess, KeepAliveBodyLimitsAndDraining) {
  TempFolder home;
  ServeProcess serve(home.path());
  HttpClient client(serve.port());
  auto health = client.send(http::verb::get, "/v1/health");
  EXPECT_EQ(health.result_int(), 200);
  EXPECT_EQ(health[http::field::content_type], "application/json; charset=utf-8");
  EXPECT_EQ(health.body(), R"({"name":"marrowgate","version":"0.2.9"})");

  // A declared length over the limit: the whole body is read and dropped,
  // and the same connection answers the next request.
  auto large = client.send(http::verb::post, "/v1/cards", std::string(2000000, ' '));
  EXPECT_EQ(large.result_int(), 413);
  EXPECT_EQ(large.body(), R"({"error":{"kind":"invalid","message":"The request body is larger than 1048576 bytes."}})");
  EXPECT_EQ(client.send(http::verb::get, "/v1/health").result_int(), 200);

  // A chunked body that grows past the limit.
  std::string chunked = "POST /mcp HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n";
  std::string chunk(65536, 'x');
  for (int i = 0; i < 17; ++i) chunked += "10000\r\n" + chunk + "\r\n";
  chunked += "0\r\n\r\n";
  client.sendRaw(chunked);
  EXPECT_EQ(client.receive().result_int(), 413);

  // Exactly the limit is read.
  auto atLimit = client.send(http::verb::post, "/v1/cards", std::string(1048576, ' '));
  EXPECT_EQ(atLimit.result_int(), 400);  // white space only: no body, so no kind
  EXPECT_EQ(client.send(http::verb::get, "/v1/health").result_int(), 200);
}

TEST(ServeProcess, GarbageAndHalfRequestsLeaveOthersServed) {
  TempFolder home;
  ServeProcess serve(home.path());
  HttpClient garbage(serve.port());
  garbage.sendRaw("\x16\x03\x01 not http at all\r\n\r\n");
  EXPECT_TRUE(garbage.closedByServer());
  HttpClient half(serve.port());
  half.sendRaw("POST /v1/cards HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100\r\n\r\n{\"ki");
  HttpClient other(serve.port());
  EXPECT_EQ(other.send(http::verb::get, "/v1/health").result_int(), 200);
  EXPECT_EQ(testing::slurp(home / "board.json"), "");
}

// CPU time the process has used, in clock ticks.
long cpuTicksOf(pid_t pid) {
  std::string stat = testing::slurp("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stol(field);
    if (i == 15) system = std::stol(field);
  }
  return user + system;
}

// Connections held open until the server has no descriptor left: it waits
// instead of spinning, and serves again once they close.
TEST(ServeProcess, RunningOutOfDescriptorsNeitherSpinsNorStops) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own checks open descriptors (a pipe to tell readable
  // memory), so a server out of them reports false faults there.
  GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
  TempFolder home;
  // A hard limit of 48 descriptors, which the server cannot raise.
  auto serve = std::make_unique<ServeProcess>(home.path(), std::vector<std::string>{},
                                              std::vector<std::string>{"/usr/bin/prlimit", "--nofile=48:48", "--"});
  ASSERT_NE(serve->port(), 0);

  std::vector<std::unique_ptr<HttpClient>> holders;
  for (int i = 0; i < 80; ++i) holders.push_back(std::make_unique<HttpClient>(serve->port()));
  std::this_thread::sleep_for(300ms);
  const long before = cpuTicksOf(serve->pid());
  std::this_thread::sleep_for(1s);
  const long used = cpuTicksOf(serve->pid()) - before;
  EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 5) << "the server spun while out of descriptors";

  holders.clear();
  HttpClient after(serve->port());
  EXPECT_EQ(after.send(http::verb::get, "/v1/health").result_int(), 200);
}

TEST(ServeProcess, APeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempFolder home;
  ServeProcess serve(home.path());
  passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    int status = 0;
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) _exit(90);
    try {
      HttpClient client(serve.port());
      status = client.send(http::verb::get, "/v1/health").result_int();
    } catch (...) {
      status = 1;
    }
    auto written = ::write(channel[1], &status, sizeof status);
    _exit(written == sizeof status ? 0 : 91);
  }
  ::close(channel[1]);
  int status = 0;
  ASSERT_EQ(::read(channel[0], &status, sizeof status), static_cast<ssize_t>(sizeof status));
  ::close(channel[0]);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(status, 403);
  HttpClient own(serve.port());
  EXPECT_EQ(own.send(http::verb::get, "/v1/health").result_int(), 200);
}

// A board of many cards, each with a long body: every listing or drawing of
// it costs the server milliseconds.
void writeLargeBoard(const std::string& home, int cards) {
  std::string text =
      R"({"format":"marrowgate/1","sessions":[{"id":"docs/main","project":"docs","name":"Main"}],"cards":[)";
  const std::string body(1000, 'x');
  for (int i = 0; i < cards; ++i) {
    if (i > 0) text += ',';
    text += R"({"id":"c-)" + std::to_string(i) + R"(","session":"docs/main","kind":"note","title":"Note )" +
            std::to_string(i) + R"(","words":")" + body + R"(","status":"open"})";
  }
  text += "]}";
  std::ofstream(home + "/board.json", std::ios::binary) << text;
}

// The processor time the process has spent in its own code so far (the
// system's time for sending is not counted).
std::chrono::milliseconds cpuOf(pid_t pid) {
  std::string stat = testing::slurp("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) return std::chrono::milliseconds(std::stoll(field) * 1000 / ::sysconf(_SC_CLK_TCK));
  }
  return {};
}

// One heavy request, or many open windows at a change, must not stop the
// server for everyone else.
TEST(ServeProcess, OneHeavyBatchOrManyWindowsHoldUpNobody) {
  TempFolder home;
  writeLargeBoard(home.path(), 6000);
  ServeProcess serve(home.path());
  ASSERT_NE(serve.port(), 0);

  // A batch of 100 listings of the whole board, and meanwhile a health look.
  std::string batch = "[";
  for (int i = 0; i < 100; ++i) {
    if (i > 0) batch += ',';
    batch += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
             R"(,"method":"tools/call","params":{"name":"list_cards","arguments":{}}})";
  }
  batch += "]";
  std::chrono::steady_clock::duration batchTook{};
  std::thread heavy([&] {
    HttpClient client(serve.port());
    http::request<http::string_body> request{http::verb::post, "/mcp", 11};
    request.set(http::field::accept, "application/json, text/event-stream");
    request.body() = batch;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(client.send(std::move(request)).result_int(), 200);
    batchTook = std::chrono::steady_clock::now() - began;
  });
  std::this_thread::sleep_for(100ms);
  HttpClient light(serve.port());
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(light.send(http::verb::get, "/v1/health").result_int(), 200);
  const auto waited = std::chrono::steady_clock::now() - asked;
  heavy.join();
  ASSERT_GT(batchTook, 500ms) << "the batch is too light to tell anything";
  EXPECT_LT(waited, batchTook / 5) << "a health look waited for most of another caller's batch";

  // Fifty windows open on the board, reading its stream; one change is
  // drawn for them about once, not once for each.
  HttpClient drawOnce(serve.port());
  const auto beforeDraw = cpuOf(serve.pid());
  for (int i = 0; i < 3; ++i) ASSERT_EQ(drawOnce.send(http::verb::get, "/app/api/board").result_int(), 200);
  const auto oneDraw = (cpuOf(serve.pid()) - beforeDraw) / 3;

  // Windows open on the board's stream, each read as the window would.
  std::vector<int> windows;
  auto open = [&](int count) {
    for (int i = 0; i < count; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(serve.port());
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      const std::string asking = "GET /app/api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
      ASSERT_EQ(::write(fd, asking.data(), asking.size()), static_cast<ssize_t>(asking.size()));
      windows.push_back(fd);
    }
  };
  std::atomic<bool> reading = true;
  std::mutex guard;
  std::thread reader([&] {
    std::vector<char> sink(1 << 16);
    while (reading) {
      std::vector<pollfd> looks;
      {
        std::lock_guard hold(guard);
        for (int fd : windows) looks.push_back({fd, POLLIN, 0});
      }
      if (::poll(looks.data(), looks.size(), 20) <= 0) continue;
      for (auto& look : looks) {
        if (look.revents & POLLIN) (void)!::read(look.fd, sink.data(), sink.size());
      }
    }
  });
  // The processor time a change of the board costs the server.
  int changes = 0;
  auto changeCost = [&] {
    std::this_thread::sleep_for(3s);  // every window has its first board
    const auto before = cpuOf(serve.pid());
    testing::ProcessOptions inHome;
    inHome.environment = {{"MARROWGATE_HOME", home.path()}};
    testing::BackgroundProcess add(
        testing::binPath("orrin"),
        {"add", "--session", "docs/main", "--kind", "note", "--title", "Change " + std::to_string(++changes)}, inHome);
    EXPECT_EQ(add.wait().value_or(testing::ProcessOutcome{}).exitCode, 0);
    std::this_thread::sleep_for(2s);
    return cpuOf(serve.pid()) - before;
  };
  {
    std::lock_guard hold(guard);
    open(1);
  }
  const auto withOne = changeCost();
  {
    std::lock_guard hold(guard);
    open(49);
  }
  const auto withFifty = changeCost();
  reading = false;
  reader.join();
  for (int fd : windows) ::close(fd);
  EXPECT_LT(withFifty, withOne + oneDraw * 10 + 100ms) << "one drawing costs " << oneDraw.count() << " ms";
  std::cout << "a batch of 100 listings took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(batchTook).count()
            << " ms, a health look meanwhile " << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
            << " ms; one drawing of the board " << oneDraw.count() << " ms of processor time, a change with one window "
            << withOne.count() << " ms, with 50 windows " << withFifty.count() << " ms\n";
}

TEST(ServeProcess, StartClearsAStaleUpdateNotice) {
  TempFolder home;
  {
    std::ofstream board(home / "board.json");
    board
        << R"({"format":"marrowgate/1","projects":[],"sessions":[],"cards":[],"updating":{"id":"u1","started":"2020-01-01T00:00:00+00:00",)"
        << R"("back_by":"2020-01-01T00:05:00+00:00"}})";
  }
  ServeProcess serve(home.path());
  HttpClient client(serve.port());
  EXPECT_EQ(client.send(http::verb::get, "/v1/health").result_int(), 200);
  EXPECT_EQ(testing::slurp(home / "board.json").find("updating"), std::string::npos);
  EXPECT_NE(testing::slurp(home / "marrowgate.log").find("info server: listening on http://127.0.0.1:"),
            std::string::npos);
}

// SIGTERM and SIGINT end the server at once with 0, even while it holds a
// kept-alive connection and an open stream of the board's changes.
TEST(ServeProcess, EndsCleanlyOnTerminateAndInterrupt) {
  for (int signal : {SIGTERM, SIGINT}) {
    TempFolder home;
    ServeProcess serve(home.path());
    HttpClient idle(serve.port());
    EXPECT_EQ(idle.send(http::verb::get, "/v1/health").result_int(), 200);
    HttpClient stream(serve.port());
    stream.sendRaw("GET /app/api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::this_thread::sleep_for(200ms);
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(serve.pid(), signal), 0);
    int status = 0;
    pid_t ended = 0;
    for (int looks = 0; looks < 300 && (ended = ::waitpid(serve.pid(), &status, WNOHANG)) == 0; ++looks) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(ended, serve.pid()) << "orrin_serve did not end on " << strsignal(signal);
    serve.forget();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << strsignal(signal);
    ASSERT_TRUE(WIFEXITED(status)) << strsignal(signal);
    EXPECT_EQ(WEXITSTATUS(status), 0) << strsignal(signal);
    EXPECT_TRUE(idle.closedByServer());
    EXPECT_NE(testing::slurp(home / "marrowgate.log").find("info server: stopped\n"), std::string::npos);
  }
}

TEST(ServeProcess, PortRefusals) {
  TempFolder home;
  const std::string program = std::string(MARROWGATE_BIN_DIR) + "/orrin_serve";
  for (std::string port : {"70000", "-1", "http", ""}) {
    auto outcome = testing::runProcess(program, {"--port", port, "--store", home / "board.json"});
    EXPECT_EQ(outcome.exitCode, 2) << port;
    EXPECT_EQ(outcome.err, "--port is a port number.\n") << port;
    EXPECT_EQ(outcome.out, "");
  }
  ServeProcess serve(home.path());
  const std::string taken = std::to_string(serve.port());
  auto outcome = testing::runProcess(program, {"--port", taken, "--store", home / "board.json"});
  EXPECT_EQ(outcome.exitCode, 2);
  EXPECT_EQ(outcome.err, "Could not listen on 127.0.0.1:" + taken + ": Address already in use\n");
}

// Waits as agents' clients hold them: one whose caller gives up and closes the
// connection takes no answer, and one that asks for progress is kept alive
// with notifications until the user acts.
class ServeWaits : public ::testing::Test {
 protected:
  void SetUp() override {
    HttpClient client(serve.port());
    ASSERT_EQ(client.send(http::verb::post, "/v1/sessions", R"({"project":"p","name":"n"})").result_int(), 201);
  }
  std::string question(const std::string& title) {
    HttpClient client(serve.port());
    auto added =
        client.send(http::verb::post, "/v1/cards",
                    R"({"session":"p/n","kind":"question","title":")" + title + R"(","options":["Yes","No"]})");
    EXPECT_EQ(added.result_int(), 201) << added.body();
    auto at = added.body().find(R"("card":")") + 8;
    return added.body().substr(at, added.body().find('"', at) - at);
  }
  // The user answers in the window: answered, unread.
  void answer(const std::string& card) {
    ASSERT_TRUE(testing::answerAsTheUser(BoardFile(home.path() + "/board.json"), card, "Yes").ok());
  }
  static std::string waitCall(const std::string& card, const std::string& meta) {
    std::string body = R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"wait_for_card",)"
                       R"("arguments":{"card":")" +
                       card + R"(","session":"p/n","timeout_seconds":60})" + meta + "}}";
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Accept: application/json, text/event-stream\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  TempFolder home;
  ServeProcess serve{home.path()};
};

// A held wait answers on the change of the board itself, not on its next
// half-second look: five in a row, each well inside a beat.
TEST_F(ServeWaits, TheUsersActReachesAHeldWaitAtOnce) {
  for (int round = 0; round < 5; ++round) {
    std::string card = question("Round " + std::to_string(round) + "?");
    HttpClient waiter(serve.port());
    waiter.sendRaw(waitCall(card, ""));
    std::this_thread::sleep_for(300ms);  // held, between two beats
    const auto acted = std::chrono::steady_clock::now();
    answer(card);
    std::string seen;
    auto& socket = waiter.socket();
    while (seen.find(R"(\"state\":\"answered\")") == std::string::npos &&
           std::chrono::steady_clock::now() - acted < 5s) {
      if (socket.available() == 0) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      char chunk[4096];
      seen.append(chunk, socket.read_some(boost::asio::buffer(chunk)));
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - acted);
    ASSERT_NE(seen.find(R"(\"state\":\"answered\")"), std::string::npos) << seen;
    EXPECT_LT(took.count(), 150) << "round " << round;
  }
}

TEST_F(ServeWaits, AWaitWhoseCallerHasGoneTakesNoAnswer) {
  std::string card = question("Ship it?");
  {
    HttpClient waiter(serve.port());
    waiter.sendRaw(waitCall(card, ""));
    std::this_thread::sleep_for(500ms);
  }  // the client gives up and closes the connection
  std::this_thread::sleep_for(1500ms);
  answer(card);
  std::this_thread::sleep_for(1500ms);
  auto board = BoardFile(home.path() + "/board.json").read();
  ASSERT_TRUE(board.ok());
  EXPECT_TRUE(board->card(card)->unread) << "the answer was taken for a caller that was gone";
  // The agent's next call gets it.
  HttpClient client(serve.port());
  auto next = client.send(http::verb::get, "/v1/cards?session=p/n");
  EXPECT_NE(next.body().find(R"("marrowgate":{"answers":[{"card":")" + card), std::string::npos) << next.body();
}

TEST_F(ServeWaits, ALongWaitIsKeptAliveWithProgress) {
  std::string card = question("Deploy?");
  HttpClient waiter(serve.port());
  waiter.sendRaw(waitCall(card, R"(,"_meta":{"progressToken":"tok-1"})"));
  auto& socket = waiter.socket();
  std::string seen;
  auto readUntil = [&](std::string_view text, std::chrono::seconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
      if (socket.available() == 0) {
        std::this_thread::sleep_for(50ms);
        continue;
      }
      char chunk[4096];
      seen.append(chunk, socket.read_some(boost::asio::buffer(chunk)));
    }
    return seen.find(text) != std::string::npos;
  };
  // Nothing is sent before the first beat, then a stream of events.
  ASSERT_TRUE(readUntil("notifications/progress", std::chrono::seconds(25))) << seen;
  EXPECT_TRUE(seen.starts_with("HTTP/1.1 200 OK\r\n")) << seen;
  EXPECT_NE(seen.find("Content-Type: text/event-stream\r\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find(R"("params":{"progressToken":"tok-1","progress":1,)"), std::string::npos) << seen;
  answer(card);
  ASSERT_TRUE(readUntil("\r\n0\r\n\r\n", std::chrono::seconds(5))) << seen;
  EXPECT_NE(seen.find(R"(data: {"jsonrpc":"2.0","id":7,"result":)"), std::string::npos) << seen;
  EXPECT_NE(seen.find(R"(\"state\":\"answered\")"), std::string::npos) << seen;
  // The connection serves the next request.
  EXPECT_EQ(waiter.send(http::verb::get, "/v1/health").result_int(), 200);
}

}  // namespace
}  // namespace marrowgate
