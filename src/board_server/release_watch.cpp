/*
 * Keeps a shared offer in step with the staged release: first from what is already on disk, then
 * in a loop that waits, stages the latest release and stores the result. Whoever holds the same
 * pointer sees a new value without a further call. The loop ends when the timer's wait reports an
 * error.
 */
#include "board_server/release_watch.h"

#include <fmt/format.h>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/release/release_staging.h"
#include "server/https_download.h"
#include "server/release_download.h"

namespace marrowgate::board_server {

namespace asio = boost::asio;

namespace {

constexpr std::chrono::minutes kFirstLook{1};
constexpr std::chrono::hours kEveryLook{6};

}  // namespace

asio::awaitable<void> watchForReleases(ReleaseChannel channel, std::string updatesFolder, Log log, ReleaseOffer offer) {
  // A release staged before this start is offered at once.
  *offer = findStagedRelease(updatesFolder, channel.publicKey(), Instant(DateTime::now().instant));
  if (*offer) log.info("release", fmt::format("release {} is staged in {}", **offer, updatesFolder));
  asio::steady_timer pause(co_await asio::this_coro::executor);
  const auto trust = platform::HttpsTrust::systemAuthorities();
  // A start at 09:00 looks first at 09:01 and next at about 15:01.
  std::chrono::steady_clock::duration wait = kFirstLook;
  for (;;) {
    pause.expires_after(wait);
    boost::system::error_code stopped;
    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, stopped));
    if (stopped) co_return;
    // Set before the look, so that the wait after a failed one is six hours too.
    wait = kEveryLook;
    auto staged = co_await stageLatestRelease(trust, channel, updatesFolder, Instant(DateTime::now().instant));
    if (!staged) {
      log.warn("release", staged.failure().message);
      // The offer made earlier stands after a failed look.
      continue;
    }
    if (*staged && *offer != *staged) {
      log.info("release", fmt::format("release {} is downloaded, checked and staged in {}", **staged, updatesFolder));
    }
    *offer = *staged;
  }
}

}  // namespace marrowgate::board_server
