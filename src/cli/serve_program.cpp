// orrin_serve: the local server in the foreground, until the process is
// asked to end (SIGTERM, SIGINT): it then takes no more connections, lets
// the board writes in flight finish, and closes the connections it holds.
#include <charconv>

#include <CLI/App.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>

#include "board_server/board_server.h"
#include "cli/common/arguments.h"
#include "cli/entry_routines.h"
#include "core/store/store_privacy.h"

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
  board_server::BoardServer server({location, console.environment,
                                    Log(location.logFile(),
                                        [&console](std::string_view line) {
                                          console.out->writeln(line);
                                          console.flush();
                                        }),
                                    console.clock});
  auto listening = co_await server.listen(*port);
  if (!listening) {
    console.err->writeln(listening.failure().message);
    co_return exitCodeOf(listening.failure().kind);
  }
  auto executor = co_await asio::this_coro::executor;
  asio::signal_set signals(executor, SIGINT, SIGTERM);
  signals.async_wait([&server](const boost::system::error_code& error, int) {
    if (!error) server.stop();
  });
  auto serving = server.serveUntilStopped();
  co_await std::move(serving);
  // The open connections, waits and streams end with the loop: it is
  // stopped now, so none of them runs again once this routine, and the
  // server with it, is gone. The exit code still reaches the program's
  // entry, which takes it at once on this thread.
  static_cast<asio::io_context&>(asio::query(executor, asio::execution::context)).stop();
  co_return 0;
}

}  // namespace marrowgate::cli
