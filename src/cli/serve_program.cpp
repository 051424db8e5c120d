// orrin_serve: the local server in the foreground, until the process is
// asked to end (SIGTERM, SIGINT): it then takes no more connections, lets
// the board writes in flight finish, and closes the connections it holds.
#include <charconv>

#include <CLI/App.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "cli/app_support.h"
#include "cli/caller_lanes.h"
#include "cli/common/arguments.h"
#include "cli/entry_routines.h"
#include "core/store/store_privacy.h"
#include "platform/process.h"
#include "server/marrowgate_server.h"

namespace marrowgate::cli {

namespace asio = boost::asio;

namespace {

std::optional<unsigned short> portOf(const std::string& text) {
  int port = -1;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) return std::nullopt;
  return static_cast<unsigned short>(port);
}

}  // namespace

asio::awaitable<int> runOrrinServe(std::vector<std::string> arguments, Console& console) {
  CLI::App parser("Runs the Marrowgate server on 127.0.0.1 in the foreground.", "orrin_serve");
  std::string portText = std::to_string(kDefaultPort);
  std::optional<std::string> store;
  parser.add_option("--port", portText, "The port to listen on.")->type_name("PORT");
  addStoreOption(parser, store);
  if (auto end = parseProgramArguments(parser, arguments, console)) co_return *end;
  auto port = portOf(portText);
  if (!port) {
    console.err->writeln("--port is a port number.");
    co_return 2;
  }

  StoreLocation location = storeLocationOf(store, console);
  if (auto shared = refuseSharedStore(location); !shared) {
    console.err->writeln(shared.failure().message);
    co_return exitCodeOf(shared.failure().kind);
  }
  restrictStoreToUser(location);
  platform::raiseDescriptorLimit();
  Log log(location.logFile(), [&console](std::string_view line) {
    console.out->writeln(line);
    console.flush();
  });
  BoardFile board(location.boardFile());
  MarrowgateServer server(board, log, console.clock, appSupportFor(location, console.environment),
                          callerLaneTieFor(location));
  auto listening = co_await server.serve(*port);
  if (!listening) {
    console.err->writeln(listening.failure().message);
    co_return exitCodeOf(listening.failure().kind);
  }
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer pause(executor);
  bool stopping = false;
  asio::signal_set signals(executor, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& error, int) {
    if (error) return;
    stopping = true;
    pause.cancel();
  });
  // Memory freed after a peak (a large batch, a large board read) goes back
  // to the system every 10 seconds, so the server stays within a small
  // multiple of the board's size.
  while (!stopping) {
    pause.expires_after(std::chrono::seconds(10));
    boost::system::error_code ignored;
    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    if (!stopping) platform::returnFreedMemory();
  }

  listening.value()->close();
  constexpr auto kLongestFinish = std::chrono::seconds(10);
  auto until = std::chrono::steady_clock::now() + kLongestFinish;
  while (board.changing() && std::chrono::steady_clock::now() < until) {
    pause.expires_after(std::chrono::milliseconds(10));
    boost::system::error_code ignored;
    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
  log.info("server", board.changing() ? "stopped with a board write still waiting" : "stopped");
  // The open connections, waits and streams end with the loop: it is
  // stopped now, so none of them runs again once this routine, and the
  // server with it, is gone. The exit code still reaches the program's
  // entry, which takes it at once on this thread.
  static_cast<asio::io_context&>(asio::query(executor, asio::execution::context)).stop();
  co_return 0;
}

}  // namespace marrowgate::cli
