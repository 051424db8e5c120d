#include "service/wait_bell.h"

#include <algorithm>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace marrowgate {

namespace asio = boost::asio;

asio::awaitable<void> WaitBell::sleepUntil(std::chrono::steady_clock::time_point time) {
  asio::steady_timer timer(co_await asio::this_coro::executor, time);
  // Off the list however the sleep ends, a wait destroyed with its loop too.
  struct Listed {
    std::vector<asio::steady_timer*>& list;
    asio::steady_timer* timer;
    ~Listed() { list.erase(std::find(list.begin(), list.end(), timer)); }
  };
  sleeping_.push_back(&timer);
  const Listed listed{sleeping_, &timer};
  boost::system::error_code rung;  // a ring cancels the timer
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, rung));
}

void WaitBell::ring() {
  for (asio::steady_timer* timer : sleeping_) timer->cancel();
}

}  // namespace marrowgate
