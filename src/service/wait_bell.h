// Wakes every wait on the board at once when the board may have changed,
// so that a wait answers on the change itself rather than on its next look;
// without a ring, every wait looks on the same beat of the steady clock.
// All of them sleep on one timer, and the looks of one beat or ring are
// counted as one round, so that many waits share one look at the board.
// One event loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

namespace marrowgate {

class WaitBell {
 public:
  // Sleeps until the beat (the same time for every wait of one beat), or
  // until the next ring if that comes first.
  boost::asio::awaitable<void> sleepUntil(std::chrono::steady_clock::time_point beat);
  void ring();

  // The rings so far: a look taken since the last ring and within the same
  // beat sees what a look now would, once the folder's reports are in.
  std::uint64_t rings() const { return rings_; }

 private:
  // The one timer the sleepers wait on, there while any sleeps.
  std::optional<boost::asio::steady_timer> gate_;
  std::size_t sleepers_ = 0;
  std::uint64_t rings_ = 0;
};

}  // namespace marrowgate
