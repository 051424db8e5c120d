// A mutex for coroutines of one event loop: lock() suspends the caller until
// its turn, in the order the callers came, and never blocks the thread.
#pragma once

#include <deque>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

namespace marrowgate::util {

class AsyncMutex {
 public:
  // Holds the mutex; hands it to the next waiter when it goes away.
  class Turn {
   public:
    explicit Turn(AsyncMutex* mutex) : mutex_(mutex) {}
    Turn(Turn&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    Turn& operator=(Turn&&) = delete;
    ~Turn() {
      if (mutex_) mutex_->release();
    }

   private:
    AsyncMutex* mutex_;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  boost::asio::awaitable<Turn> lock();

  bool held() const { return held_; }
  std::size_t waiting() const { return waiters_.size(); }

 private:
  void release();

  bool held_ = false;
  // Each waiter sleeps on its own timer; release() wakes the first by
  // cancelling it, and the mutex passes to it without being let go.
  std::deque<boost::asio::steady_timer*> waiters_;
};

}  // namespace marrowgate::util
