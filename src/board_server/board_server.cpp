#include "board_server/board_server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "board_server/app_support.h"
#include "board_server/app_update.h"
#include "board_server/caller_lanes.h"
#include "board_server/release_watch.h"
#include "core/release/release_channel.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "util/text.h"

namespace marrowgate::board_server {

namespace asio = boost::asio;

namespace {

// The checkout the installation updates from, as the installer recorded it.
std::optional<std::string> installedCheckout(const StoreLocation& location) {
  std::string text;
  if (platform::readWholeFile(location.checkoutRecordFile(), text)) return std::nullopt;
  std::string folder(util::trim(text));
  if (folder.empty()) return std::nullopt;
  return folder;
}

asio::awaitable<void> pauseFor(asio::steady_timer& timer, std::chrono::milliseconds length) {
  timer.expires_after(length);
  boost::system::error_code ignored;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

asio::awaitable<void> quitSoon(std::function<void()> quit) {
  // The answer that the update has begun goes out first.
  asio::steady_timer pause(co_await asio::this_coro::executor);
  auto pausing = pauseFor(pause, std::chrono::milliseconds(300));
  co_await std::move(pausing);
  quit();
}

// What the window host's app adds: the staged release offered and
// installed, or for an installation made from a checkout, rebuilt from it.
void addUpdates(AppUpdates& support, const StoreLocation& location, std::optional<std::string> checkout,
                std::function<void()> quit, std::shared_ptr<std::optional<std::string>> offer) {
  support.stagedRelease = [offer] { return *offer; };
  auto beginUpdate = [location, quit](AppUpdate update) -> asio::awaitable<Result<Done>> {
    auto beginning = beginAppUpdate(location, std::move(update), DateTime::now());
    auto begun = co_await std::move(beginning);
    auto executor = co_await asio::this_coro::executor;
    if (begun) asio::co_spawn(executor, quitSoon(quit), asio::detached);
    co_return begun;
  };
  support.installRelease = [location, beginUpdate](std::string version) {
    return beginUpdate(AppUpdate{std::move(version), platform::processId(), platform::executablePath(nullptr),
                                 programsFolder(location), std::nullopt});
  };
  // An installation made from a checkout updates by rebuilding it, never
  // from published releases.
  support.checkout = std::move(checkout);
  if (support.checkout) {
    support.rebuildFromCheckout = [location, beginUpdate, checkout = *support.checkout] {
      return beginUpdate(
          AppUpdate{"", platform::processId(), platform::executablePath(nullptr), programsFolder(location), checkout});
    };
  }
}

}  // namespace

BoardServer::BoardServer(BoardServerSetup setup)
    : setup_(std::move(setup)),
      board_(setup_.location.boardFile()),
      offer_(std::make_shared<std::optional<std::string>>()) {
  AppSupport support = appSupportFor(setup_.location, setup_.environment);
  if (setup_.quitForUpdate) {
    addUpdates(support.updates, setup_.location, installedCheckout(setup_.location), setup_.quitForUpdate, offer_);
    fromCheckout_ = support.updates.checkout.has_value();
  }
  server_ = std::make_unique<MarrowgateServer>(board_, setup_.log, setup_.clock, std::move(support),
                                               callerLaneTieFor(setup_.location));
}

BoardServer::~BoardServer() = default;

asio::awaitable<Result<unsigned short>> BoardServer::listen(unsigned short port) {
  // Every connection, held wait and window stream is a descriptor.
  platform::raiseDescriptorLimit();
  auto serving = server_->serve(port);
  auto listening = co_await std::move(serving);
  if (!listening) co_return listening.failure();
  listener_ = listening.value();
  // The app looks for later releases on the channel it was built with and
  // offers one once it is staged; an installation made from a checkout
  // looks for none.
  const auto& channel = builtReleaseChannel();
  if (setup_.quitForUpdate && channel && !fromCheckout_) {
    auto executor = co_await asio::this_coro::executor;
    asio::co_spawn(executor, watchForReleases(*channel, setup_.location.updatesFolder(), setup_.log, offer_),
                   asio::detached);
  }
  co_return listener_->port();
}

void BoardServer::stop() {
  stopping_ = true;
  if (pause_) pause_->cancel();
}

asio::awaitable<void> BoardServer::serveUntilStopped() {
  pause_ = std::make_unique<asio::steady_timer>(co_await asio::this_coro::executor);
  while (!stopping_) {
    auto pausing = pauseFor(*pause_, std::chrono::seconds(10));
    co_await std::move(pausing);
    if (!stopping_) platform::returnFreedMemory();
  }
  if (listener_) listener_->close();
  constexpr auto kLongestFinish = std::chrono::seconds(10);
  const auto until = std::chrono::steady_clock::now() + kLongestFinish;
  while (board_.changing() && std::chrono::steady_clock::now() < until) {
    auto pausing = pauseFor(*pause_, std::chrono::milliseconds(10));
    co_await std::move(pausing);
  }
  setup_.log.info("server", board_.changing() ? "stopped with a board write still waiting" : "stopped");
}

}  // namespace marrowgate::board_server
