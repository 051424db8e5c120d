// Long blocking work (reading and hashing large files) done on a thread of
// its own, so that the event loop goes on answering meanwhile. The caller
// resumes on its own executor once the work is done.
#pragma once

#include <functional>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace marrowgate::util {

template <class T>
boost::asio::awaitable<T> onWorkerThread(std::function<T()> work) {
  boost::asio::thread_pool worker(1);
  auto task = [&]() -> boost::asio::awaitable<std::optional<T>> { co_return std::optional<T>(work()); };
  auto running = boost::asio::co_spawn(worker.get_executor(), task(), boost::asio::use_awaitable);
  std::optional<T> result = co_await std::move(running);
  worker.join();
  co_return std::move(*result);
}

}  // namespace marrowgate::util
