/*
 * Runs the board server as a coroutine on an io_context thread of its own and tells the window,
 * through post, either the app's address or why there is none. serve() checks the store and tries
 * to listen; when that fails it asks holderOfPort who has the port, and so chooses between using
 * that server and reporting a failure. While it serves, a shared slot holds the function that
 * stops it, which the destructor calls on the loop before it joins the thread.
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

#include "board_server/board_server.h"
#include "core/store/store_location.h"
#include "core/store/store_privacy.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/socket_peer.h"
#include "server/marrowgate_server.h"
#include "util/text.h"

namespace marrowgate::host {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// Whether the served board is this store's: the same file, or one that does
// not say (an older Marrowgate's).
bool sameFile(const std::string& served, const std::string& own) {
  // With an error code, equivalent() gives false instead of throwing when a path cannot be read,
  // so such a board counts as another store's. Two spellings of one file, as through a symbolic
  // link, still match.
  std::error_code unknown;
  return served.empty() || served == own || std::filesystem::equivalent(served, own, unknown);
}

// Everything is taken by value because the coroutine runs on after the constructor that spawned it
// has returned.
asio::awaitable<void> serve(unsigned short port, BoardServerThread::Post post, std::function<void(std::string)> served,
                            std::function<void(std::string)> failed, std::function<void()> quit,
                            std::shared_ptr<std::function<void()>> stop) {
  const platform::Environment environment = platform::processEnvironment();
  const StoreLocation location = StoreLocation::resolve(environment);
  if (auto shared = refuseSharedStore(location); !shared) {
    post([failed, message = shared.failure().message] { failed(message); });
    co_return;
  }
  restrictStoreToUser(location);
  Log log(location.logFile(), [](std::string_view line) {
    fmt::print("{}\n", line);
    std::fflush(stdout);
  });
  board_server::BoardServer server({location, environment, log, &DateTime::now, [post, quit] { post(quit); }});
  auto listening = co_await server.listen(port);
  if (!listening) {
    // This blocks the loop's thread, at a point where nothing is being served on it yet.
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
      // Nothing is known of the holder, or listening failed for another reason, so the listen
      // error itself is passed on.
      post([failed, message = listening.failure().message] { failed(message); });
    }
    co_return;
  }
  const unsigned short bound = listening.value();
  post([served, bound] { served(fmt::format("http://127.0.0.1:{}/app/", bound)); });
  *stop = [&server] { server.stop(); };
  // The stop function refers to the local server, so the slot is emptied once serving ends and
  // before the server is destroyed.
  auto serving = server.serveUntilStopped();
  co_await std::move(serving);
  *stop = nullptr;
  // What still runs on the loop (connections, streams, the release watch)
  // ends with it.
  auto executor = co_await asio::this_coro::executor;
  // The executor gives its context only as the base class; the cast holds because the constructor
  // spawns this coroutine on an io_context.
  static_cast<asio::io_context&>(asio::query(executor, asio::execution::context)).stop();
}

}  // namespace

BoardServerThread::BoardServerThread(unsigned short port, Post post, std::function<void(std::string)> served,
                                     std::function<void(std::string)> failed, std::function<void()> quit) {
  // Spawned before the thread starts, so that run() finds work and does not return at once.
  asio::co_spawn(loop_, serve(port, std::move(post), std::move(served), std::move(failed), std::move(quit), stop_),
                 asio::detached);
  thread_ = std::thread([this] { loop_.run(); });
}

BoardServerThread::~BoardServerThread() {
  // The server stops as orrin_serve does, its board writes in flight
  // finished; one that never served stops at once.
  asio::post(loop_, [this] {
    // The slot is read and written only on the loop's thread, which is why this check is posted
    // and needs no lock.
    if (*stop_) {
      (*stop_)();
    } else {
      loop_.stop();
    }
  });
  if (thread_.joinable()) thread_.join();
}

// Connects as a client would and judges the peer. An exception on the way leaves the holder as far
// as it was filled in: after a refused connection, otherUser is false and board is unset.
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
    // A peer that is neither this user's nor another's leaves both fields at their defaults, so
    // serve() falls through to the listen error.
    if (user != platform::PeerUser::thisUser) {
      holder.otherUser = user == platform::PeerUser::otherUser;
      return holder;
    }
    // A holder of the port that does not answer is not waited on for long.
    timeval limit{3, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    http::request<http::empty_body> asked{http::verb::get, "/app/api/board", 11};
    asked.set(http::field::host, fmt::format("127.0.0.1:{}", port));
    http::write(socket, asked);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> answer;
    // 64u << 20 is 67,108,864 bytes. A longer body makes read() throw, and a board server would
    // then go unrecognised.
    answer.body_limit(64u << 20);
    http::read(socket, buffer, answer);
    if (answer.get().result() == http::status::ok &&
        answer.get()[http::field::content_type].starts_with("application/json")) {
      // A missing header reads as an empty string, which still sets board and which sameFile
      // accepts as this store's.
      holder.board = std::string(answer.get()["x-marrowgate-board"]);
    }
  } catch (const std::exception&) {
  }
  return holder;
}

}  // namespace marrowgate::host
