/*
 * Queues coroutines for a mutex. The flag stays set while the turn passes from holder to waiter,
 * so a newcomer cannot slip in between.
 */
#include "util/async_mutex.h"

#include <algorithm>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace marrowgate::util {

namespace asio = boost::asio;

namespace {

// Takes a waiter out of the queue if its coroutine ends before its turn.
struct Queued {
  std::deque<asio::steady_timer*>& waiters;
  asio::steady_timer* timer;
  ~Queued() {
    auto found = std::find(waiters.begin(), waiters.end(), timer);
    if (found != waiters.end()) waiters.erase(found);
  }
};

}  // namespace

asio::awaitable<AsyncMutex::Turn> AsyncMutex::lock() {
  if (!held_) {
    held_ = true;
    co_return Turn(this);
  }
  asio::steady_timer wake(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
  // Declared after the timer, so it is destroyed first: the queue never keeps a pointer to a dead
  // timer.
  Queued queued{waiters_, &wake};
  waiters_.push_back(&wake);
  boost::system::error_code cancelled;
  // The timer never expires by itself, so cancelling is the normal wake-up; redirect_error keeps
  // it from throwing.
  co_await wake.async_wait(asio::redirect_error(asio::use_awaitable, cancelled));
  co_return Turn(this);
}

void AsyncMutex::release() {
  if (waiters_.empty()) {
    held_ = false;
    return;
  }
  asio::steady_timer* next = waiters_.front();
  waiters_.pop_front();
  next->cancel();
}

}  // namespace marrowgate::util
