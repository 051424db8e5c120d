#include "service/wait_bell.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace marrowgate {

namespace asio = boost::asio;

asio::awaitable<void> WaitBell::sleepUntil(std::chrono::steady_clock::time_point beat) {
  if (!gate_) gate_.emplace(co_await asio::this_coro::executor, beat);
  // A new beat: the sleepers of the one before have woken (or wake now,
  // which only makes them look once more).
  if (gate_->expiry() != beat) gate_->expires_at(beat);
  // The gate goes with the last sleeper, a wait destroyed with its loop too.
  struct Sleeping {
    WaitBell& bell;
    ~Sleeping() {
      if (--bell.sleepers_ == 0) bell.gate_.reset();
    }
  };
  ++sleepers_;
  const Sleeping sleeping{*this};
  boost::system::error_code rung;  // a ring cancels the gate
  co_await gate_->async_wait(asio::redirect_error(asio::use_awaitable, rung));
}

void WaitBell::ring() {
  ++rings_;
  if (gate_) gate_->cancel();
}

}  // namespace marrowgate
