// Runs one coroutine on its own event loop and yields its result.
#pragma once

#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

namespace marrowgate::testing {

template <class T>
T runLoop(boost::asio::awaitable<T> task) {
  boost::asio::io_context loop;
  std::optional<T> result;
  auto body = [&]() -> boost::asio::awaitable<void> { result.emplace(co_await std::move(task)); };
  boost::asio::co_spawn(loop, body(), [](std::exception_ptr failure) {
    if (failure) std::rethrow_exception(failure);
  });
  loop.run();
  return std::move(*result);
}

}  // namespace marrowgate::testing
