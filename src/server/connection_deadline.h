// The time limit of a connection's step under way (reading a request,
// writing an answer), kept with one timer: when the step outlasts it, the
// connection is closed, which ends the step with an error. Setting a limit
// moves a time and seldom touches the timer: the timer wakes at the
// earliest limit set since it last woke, and then looks at the limit as it
// stands.
#pragma once

#include <chrono>
#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

namespace marrowgate {

class ConnectionDeadline : public std::enable_shared_from_this<ConnectionDeadline> {
 public:
  using Clock = std::chrono::steady_clock;

  // The socket must outlive the deadline's stop().
  explicit ConnectionDeadline(boost::asio::ip::tcp::socket& socket);

  void expiresAfter(std::chrono::milliseconds limit);
  void expiresNever();
  // The connection ends: the deadline lets its socket go.
  void stop();

 private:
  void armFor(Clock::time_point at);
  void woken(const boost::system::error_code& error);

  boost::asio::ip::tcp::socket& socket_;
  boost::asio::steady_timer timer_;
  Clock::time_point deadline_ = Clock::time_point::max();
  Clock::time_point armedFor_ = Clock::time_point::max();  // max: the timer waits for nothing
  bool stopped_ = false;
};

}  // namespace marrowgate
