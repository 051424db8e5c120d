/*
 * Runs the board server on an event loop with a thread of its own and hands each outcome to the
 * window through post. The constructor queues the serve coroutine and starts the thread. serve
 * then either listens, or asks holderOfPort who has the port and settles on another process's
 * board or a failure message. The log, the server and the update callbacks belong to serve's
 * coroutine frame, so serve stays suspended for as long as the server is to run.
 */
#include "board_server_thread.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <filesystem>
#include <optional>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "cli/app_support.h"
#include "cli/app_update.h"
#include "cli/caller_lanes.h"
#include "core/release/release_channel.h"
#include "core/store/store_location.h"
#include "core/store/store_privacy.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/socket_peer.h"
#include "server/marrowgate_server.h"
#include "server/release_watch.h"
#include "util/text.h"

namespace marrowgate::host {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// The checkout the installation updates from, as the installer recorded it.
std::optional<std::string> installedCheckout(const StoreLocation& location) {
  std::string text;
  // A true result here is an error, so a record that cannot be read counts as no checkout, as a
  // blank one does below.
  if (platform::readWholeFile(location.checkoutRecordFile(), text)) return std::nullopt;
  std::string folder(util::trim(text));
  if (folder.empty()) return std::nullopt;
  return folder;
}

// Whether the served board is this store's: the same file, or one that does
// not say (an older Marrowgate's).
bool sameFile(const std::string& served, const std::string& own) {
  // Equal strings settle it without the disk; equivalent then matches two spellings of one file,
  // such as a path through a symbolic link. With an error_code it gives false instead of throwing,
  // so a path that cannot be examined counts as another board.
  std::error_code unknown;
  return served.empty() || served == own || std::filesystem::equivalent(served, own, unknown);
}

// Takes its arguments by value because it runs detached, after the coroutine that spawned it may
// have ended.
asio::awaitable<void> quitSoon(BoardServerThread::Post post, std::function<void()> quit) {
  // The answer that the update has begun goes out first.
  asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(300));
  boost::system::error_code ignored;
  // redirect_error keeps a failed wait from throwing, so quit is posted either way.
  co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  post(quit);
}

asio::awaitable<void> serve(unsigned short port, BoardServerThread::Post post, std::function<void(std::string)> served,
                            std::function<void(std::string)> failed, std::function<void()> quit) {
  const platform::Environment environment = platform::processEnvironment();
  const StoreLocation location = StoreLocation::resolve(environment);
  // Checked before the log and the server are made: a refused store ends in failed with neither
  // opened.
  if (auto shared = refuseSharedStore(location); !shared) {
    post([failed, message = shared.failure().message] { failed(message); });
    co_return;
  }
  restrictStoreToUser(location);
  Log log(location.logFile(), [](std::string_view line) {
    fmt::print("{}\n", line);
    std::fflush(stdout);
  });
  // The app looks for later releases on the channel it was built with and
  // offers one once it is staged.
  auto offer = std::make_shared<std::optional<std::string>>();
  AppSupport support = cli::appSupportFor(location, environment);
  // Reads the shared optional at each call, so a release that the watch started below puts there
  // later is seen without another step.
  support.stagedRelease = [offer] { return *offer; };
  // A coroutine lambda reads its captures from the lambda object, not from its own frame, so a
  // copy of the object must live until the update has begun. The callbacks below each hold one.
  auto beginUpdate = [location, post, quit](cli::AppUpdate update) -> asio::awaitable<Result<Done>> {
    auto beginning = cli::beginAppUpdate(location, std::move(update), DateTime::now());
    auto begun = co_await std::move(beginning);
    // Spawned rather than awaited, so that the result is returned at once while the pause runs. A
    // failed beginning leaves the window open.
    if (begun) asio::co_spawn(co_await asio::this_coro::executor, quitSoon(post, quit), asio::detached);
    co_return begun;
  };
  support.installRelease = [location, beginUpdate](std::string version) {
    return beginUpdate(cli::AppUpdate{std::move(version), platform::processId(), platform::executablePath(nullptr),
                                      cli::programsFolder(location), std::nullopt});
  };
  // An installation made from a checkout updates by rebuilding it, never
  // from published releases.
  support.checkout = installedCheckout(location);
  if (support.checkout) {
    support.rebuildFromCheckout = [location, beginUpdate, checkout = *support.checkout] {
      // The reverse of installRelease: an empty version with a checkout, where that one gives a
      // version and no checkout.
      return beginUpdate(cli::AppUpdate{"", platform::processId(), platform::executablePath(nullptr),
                                        cli::programsFolder(location), checkout});
    };
  }
  // An installation made from a checkout looks for no published release.
  const bool fromCheckout = support.checkout.has_value();
  // support is moved from here, which is why fromCheckout is read before this line and used after
  // it.
  MarrowgateServer server(BoardFile(location.boardFile()), log, &DateTime::now, std::move(support),
                          cli::callerLaneTieFor(location));
  auto listening = co_await server.serve(port);
  if (!listening) {
    // Failing to listen need not fail the window. The holder is another user's program, another
    // board, this same board (the window then uses it), or something unrecognized, for which the
    // listen error itself is reported.
    const PortHolder holder = holderOfPort(port);
    const std::optional<std::string>& board = holder.board;
    if (holder.otherUser) {
      std::string message = fmt::format(
          "Port {} is taken by a program of another user of this computer. Marrowgate does not show it, but your "
          "agents' calls to that port reach it: quit that program, or start Marrowgate and connect your agents "
          "with MARROWGATE_PORT set to a free port.",
          port);
      log.warn("window", message);
      post([failed, message] { failed(message); });
    } else if (board && !sameFile(*board, location.boardFile())) {
      std::string message = fmt::format(
          "Port {} is taken by another Marrowgate, which shows the board {}, not yours ({}). Quit that Marrowgate, "
          "or start this one with MARROWGATE_PORT set to a free port.",
          port, *board, location.boardFile());
      log.warn("window", message);
      post([failed, message] { failed(message); });
    } else if (board) {
      log.info("window", fmt::format("the board is served at port {} by another process: the window uses it", port));
      post([served, port] { served(fmt::format("http://127.0.0.1:{}/app/", port)); });
    } else {
      post([failed, message = listening.failure().message] { failed(message); });
    }
    co_return;
  }
  // Reached only when this process listens, so a window that uses another process's server starts
  // no watch of its own.
  if (const auto& channel = builtReleaseChannel(); channel && !fromCheckout) {
    auto executor = co_await asio::this_coro::executor;
    asio::co_spawn(executor, watchForReleases(*channel, location.updatesFolder(), log, offer), asio::detached);
  }
  // Read back from the listener, since port 0 lets the system choose: asked for 0 and given 40001,
  // the address must name 40001.
  const unsigned short bound = listening.value()->port();
  post([served, bound] { served(fmt::format("http://127.0.0.1:{}/app/", bound)); });
  // Serves until the loop stops.
  asio::steady_timer forever(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
  boost::system::error_code ignored;
  // This wait keeps the frame, and with it the server and the log, alive. Returning here would
  // destroy them while the window still uses the address.
  co_await forever.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

}  // namespace

BoardServerThread::BoardServerThread(unsigned short port, Post post, std::function<void(std::string)> served,
                                     std::function<void(std::string)> failed, std::function<void()> quit) {
  // Queued before the thread starts, because run() returns at once when the loop has no work.
  asio::co_spawn(loop_, serve(port, std::move(post), std::move(served), std::move(failed), std::move(quit)),
                 asio::detached);
  thread_ = std::thread([this] { loop_.run(); });
}

BoardServerThread::~BoardServerThread() {
  // The timer in serve never expires, so without stop() the loop would keep running and the join
  // would hang. The join must come before loop_ is destroyed, as the thread is still inside run().
  loop_.stop();
  if (thread_.joinable()) thread_.join();
}

// Leaves the holder as it stands when a step throws, for instance when nothing accepts the
// connection. board is set only by a JSON answer with status 200 from a process of this user.
PortHolder holderOfPort(unsigned short port) {
  PortHolder holder;
  try {
    asio::io_context context;
    asio::ip::tcp::socket socket(context);
    socket.connect({asio::ip::address_v4::loopback(), port});
    // Only this user's server is asked anything: another's could answer as
    // a board and then be shown as the user's own, its page given the
    // window's channel.
    const platform::PeerUser user = platform::peerOf(socket.native_handle()).user;
    // A peer whose user cannot be told is not asked either, but otherUser stays false, so serve
    // reports the plain listen error.
    if (user != platform::PeerUser::thisUser) {
      holder.otherUser = user == platform::PeerUser::otherUser;
      return holder;
    }
    // A holder of the port that does not answer is not waited on for long.
    timeval limit{3, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    http::request<http::empty_body> asked{http::verb::get, "/app/api/board", 11};
    // HTTP/1.1 requires a Host header.
    asked.set(http::field::host, fmt::format("127.0.0.1:{}", port));
    http::write(socket, asked);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> answer;
    // 64u << 20 is 67,108,864 bytes. A longer body makes the read throw, and the holder would then
    // not be recognized as a board.
    answer.body_limit(64u << 20);
    http::read(socket, buffer, answer);
    if (answer.get().result() == http::status::ok &&
        answer.get()[http::field::content_type].starts_with("application/json")) {
      // A missing header gives an empty string, not an absent board; sameFile takes that as this
      // store's.
      holder.board = std::string(answer.get()["x-marrowgate-board"]);
    }
  } catch (const std::exception&) {
  }
  return holder;
}

}  // namespace marrowgate::host
