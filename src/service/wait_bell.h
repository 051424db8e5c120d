// Wakes every wait on the board at once when the board may have changed,
// so that a wait answers on the change itself rather than on its next look;
// each wait still looks on its own beat when no ring comes. One event loop.
#pragma once

#include <chrono>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

namespace marrowgate {

class WaitBell {
 public:
  // Sleeps until the time, or until the next ring if that comes first.
  boost::asio::awaitable<void> sleepUntil(std::chrono::steady_clock::time_point time);
  void ring();

 private:
  std::vector<boost::asio::steady_timer*> sleeping_;
};

}  // namespace marrowgate
