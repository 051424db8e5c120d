// The listener's time limits, with a real listener on the loopback and
// clients on plain sockets: an idle connection and a stalled request are
// ended at the read limit, a connection that keeps asking stays open for
// as long as it asks and is ended at the limit after its last request, an
// answer that takes longer than the limit still goes out, and a body that
// comes after its header is waited for.
#include "server/http_listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace marrowgate {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kReadLimit = 500ms;

class Listener : public ::testing::Test {
 protected:
  Listener() {
    auto bound = HttpListener::bindLoopback(loop_.get_executor(), 0);
    EXPECT_TRUE(bound) << bound.failure().message;
    listener_ = bound.value();
    // "/slow" is answered after twice the read limit; anything else at once,
    // with the request's body.
    listener_->start(
        [this](const HttpRequest& request) -> asio::awaitable<HttpResponse> {
          HttpResponse answer;
          if (request.target == "/slow") {
            asio::steady_timer pause(loop_, 2 * kReadLimit);
            co_await pause.async_wait(asio::use_awaitable);
          }
          answer.body = request.target + " " + request.body;
          co_return answer;
        },
        HttpTimeouts{kReadLimit, kReadLimit});
    thread_ = std::thread([this] { loop_.run(); });
  }
  ~Listener() override {
    asio::post(loop_, [this] { listener_->close(); });
    loop_.stop();
    thread_.join();
  }

  tcp::socket connect() {
    tcp::socket socket(client_);
    socket.connect({asio::ip::make_address("127.0.0.1"), listener_->port()});
    return socket;
  }
  static void send(tcp::socket& socket, const std::string& bytes) { asio::write(socket, asio::buffer(bytes)); }

  // Everything the server sends until it ends the connection, or nothing
  // when it has not ended it within the time.
  static std::optional<std::string> readUntilClosed(tcp::socket& socket, std::chrono::milliseconds within) {
    auto reading = std::async(std::launch::async, [&socket] {
      std::string bytes;
      boost::system::error_code error;
      asio::read(socket, asio::dynamic_buffer(bytes), error);
      return bytes;
    });
    if (reading.wait_for(within) == std::future_status::ready) return reading.get();
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);  // ends the read
    reading.get();
    return std::nullopt;
  }

  // One whole answer of a connection kept open, its head and body; what
  // came after it stays in pending for the next.
  static std::string readAnswer(tcp::socket& socket, std::string& pending) {
    asio::read_until(socket, asio::dynamic_buffer(pending), "\r\n\r\n");
    const std::size_t headEnd = pending.find("\r\n\r\n") + 4;
    const std::size_t lengthAt = pending.find("Content-Length: ");
    const std::size_t length = lengthAt < headEnd ? std::stoul(pending.substr(lengthAt + 16)) : 0;
    if (pending.size() < headEnd + length) {
      asio::read(socket, asio::dynamic_buffer(pending), asio::transfer_exactly(headEnd + length - pending.size()));
    }
    std::string answer = pending.substr(0, headEnd + length);
    pending.erase(0, headEnd + length);
    return answer;
  }

  static std::string post(const std::string& target, const std::string& body) {
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  }

 private:
  asio::io_context loop_, client_;
  std::shared_ptr<HttpListener> listener_;
  std::thread thread_;
};

TEST_F(Listener, AnIdleConnectionAndAStalledRequestAreEndedAtTheReadLimit) {
  for (const std::string& sent : {std::string(), post("/a", "0123456789").substr(0, 60)}) {
    tcp::socket socket = connect();
    if (!sent.empty()) send(socket, sent);
    const auto began = Clock::now();
    auto received = readUntilClosed(socket, 4s);
    const auto took = Clock::now() - began;
    ASSERT_TRUE(received.has_value()) << "still open: " << sent;
    EXPECT_EQ(*received, "") << sent;
    EXPECT_GE(took, kReadLimit - 50ms) << sent;
    EXPECT_LT(took, kReadLimit * 5) << sent;
  }
}

TEST_F(Listener, AConnectionThatKeepsAskingStaysOpenAndASlowAnswerStillGoesOut) {
  tcp::socket socket = connect();
  std::string pending;
  const auto began = Clock::now();
  for (int i = 0; Clock::now() - began < kReadLimit * 4; ++i) {
    send(socket, post("/ask", std::to_string(i)));
    EXPECT_TRUE(readAnswer(socket, pending).ends_with("\r\n\r\n/ask " + std::to_string(i))) << i;
    std::this_thread::sleep_for(kReadLimit / 5);
  }
  // Answered after twice the read limit: the limit counts while a request
  // is read, not while it is answered.
  send(socket, post("/slow", "x"));
  EXPECT_TRUE(readAnswer(socket, pending).ends_with("/slow x"));
  // Then idle, the connection is ended at the limit.
  auto rest = readUntilClosed(socket, 4s);
  ASSERT_TRUE(rest.has_value());
  EXPECT_EQ(*rest, "");
}

TEST_F(Listener, ABodyThatComesAfterItsHeaderIsWaitedFor) {
  tcp::socket socket = connect();
  std::string pending;
  const std::string whole = post("/late", "the body, late");
  const std::size_t headEnd = whole.find("\r\n\r\n") + 4;
  send(socket, whole.substr(0, headEnd + 4));
  std::this_thread::sleep_for(kReadLimit / 3);
  send(socket, whole.substr(headEnd + 4));
  EXPECT_TRUE(readAnswer(socket, pending).ends_with("\r\n\r\n/late the body, late"));

  // Two requests in one send are both answered, in order.
  send(socket, post("/one", "1") + post("/two", "2"));
  EXPECT_TRUE(readAnswer(socket, pending).ends_with("/one 1"));
  EXPECT_TRUE(readAnswer(socket, pending).ends_with("/two 2"));
  // Then idle, it is ended at the limit counted from its last request, past
  // the limit of its first.
  auto rest = readUntilClosed(socket, 4s);
  ASSERT_TRUE(rest.has_value()) << "still open";
  EXPECT_EQ(*rest, "");
}

}  // namespace
}  // namespace marrowgate
