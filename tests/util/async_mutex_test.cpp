/*
 * Coroutines run on a single loop and share one vector, adding their number when they get the
 * mutex and its negative just before they let go. A pair such as 1, -1 split by another number
 * would show an overlap. The second test destroys a loop while one coroutine holds the mutex and
 * another waits.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "util/async_mutex.h"

namespace marrowgate::util {
namespace {

namespace asio = boost::asio;

// Holds the mutex across a pause, so that the others must queue.
asio::awaitable<void> holdFor(AsyncMutex& mutex, std::vector<int>& order, int who) {
  // The mutex stays held until this frame ends, so the negative number is added before the next
  // waiter can run.
  auto turn = co_await mutex.lock();
  order.push_back(who);
  asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(5));
  co_await pause.async_wait(asio::use_awaitable);
  order.push_back(-who);
}

TEST(AsyncMutex, TurnsComeInOrderAndNeverOverlap) {
  asio::io_context loop;
  AsyncMutex mutex;
  std::vector<int> order;
  for (int who = 1; who <= 4; ++who) asio::co_spawn(loop, holdFor(mutex, order, who), asio::detached);
  loop.run();
  EXPECT_EQ(order, (std::vector<int>{1, -1, 2, -2, 3, -3, 4, -4}));
  EXPECT_FALSE(mutex.held());
}

TEST(AsyncMutex, AWaiterThatGoesAwayLeavesTheQueue) {
  AsyncMutex mutex;
  std::vector<int> order;
  {
    asio::io_context abandoned;
    asio::co_spawn(abandoned, holdFor(mutex, order, 1), asio::detached);
    asio::co_spawn(abandoned, holdFor(mutex, order, 2), asio::detached);
    abandoned.run_one();  // the first takes its turn; the second queues
    abandoned.run_one();
    EXPECT_EQ(mutex.waiting(), 1u);
    abandoned.stop();
  }  // both coroutines are destroyed with their loop
  EXPECT_EQ(mutex.waiting(), 0u);
  EXPECT_FALSE(mutex.held());
  asio::io_context loop;
  asio::co_spawn(loop, holdFor(mutex, order, 3), asio::detached);
  loop.run();
  // 1 has no -1 because its coroutine was destroyed during the pause, and 2 never got a turn.
  EXPECT_EQ(order, (std::vector<int>{1, 3, -3}));
}

}  // namespace
}  // namespace marrowgate::util
