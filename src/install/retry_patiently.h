// Retrying a file operation while files are briefly in use: as long as it
// fails with kind io, for up to 10 seconds, with pauses of 100, 200, 400
// and 800 milliseconds, then a second each.
#pragma once

#include <chrono>
#include <functional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/base/result.h"

namespace marrowgate {

inline constexpr std::chrono::seconds kPatience{10};

using RetryNotice = std::function<void(const Failure&, std::chrono::milliseconds)>;

// The action may itself wait; onRetry hears each failure and the pause
// before the next try.
template <class T>
boost::asio::awaitable<Result<T>> retryPatiently(std::function<boost::asio::awaitable<Result<T>>()> action,
                                                 RetryNotice onRetry) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + kPatience;
  milliseconds pause{100};
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  for (;;) {
    Result<T> result = co_await action();
    if (result || result.failure().kind != FailureKind::io) co_return result;
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
    if (left <= milliseconds::zero()) co_return result;
    const milliseconds wait = std::min(pause, left);
    onRetry(result.failure(), wait);
    timer.expires_after(wait);
    co_await timer.async_wait(boost::asio::use_awaitable);
    pause = pause * 2 >= seconds(1) ? milliseconds(seconds(1)) : pause * 2;
  }
}

}  // namespace marrowgate
