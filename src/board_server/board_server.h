// A board server as the programs run it: the local server over the store's
// board with what the board app needs (its files, launches, the lanes'
// channels, Connect) and, for the window host, the update the user accepts
// and the look for later releases. It serves until it is asked to stop,
// then takes no more connections and lets the board writes in flight finish.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include "core/store/board_file.h"
#include "core/store/log.h"
#include "core/store/store_location.h"
#include "platform/environment.h"
#include "server/http_listener.h"
#include "server/marrowgate_server.h"

namespace marrowgate::board_server {

struct BoardServerSetup {
  StoreLocation location;
  platform::Environment environment;
  Log log;
  Clock clock = &DateTime::now;
  // The window host's: called once an update the user accepted has begun
  // (its answer out first), when the window is to quit for the updater.
  // With it, the releases found on the program's channel are offered too.
  std::function<void()> quitForUpdate{};
};

class BoardServer {
 public:
  explicit BoardServer(BoardServerSetup setup);
  BoardServer(const BoardServer&) = delete;
  BoardServer& operator=(const BoardServer&) = delete;
  ~BoardServer();

  // Binds 127.0.0.1:port and starts answering: the port bound.
  boost::asio::awaitable<Result<unsigned short>> listen(unsigned short port);

  // Serves until stop(): memory freed after a peak (a large batch, a large
  // board read) goes back to the system every 10 seconds, so the server
  // stays within a small multiple of the board's size. Once stopped, it
  // takes no more connections and gives the board writes in flight up to
  // 10 seconds to finish.
  boost::asio::awaitable<void> serveUntilStopped();
  // Called on the server's event loop.
  void stop();

 private:
  BoardServerSetup setup_;
  BoardFile board_;
  // The version staged and offered, once the release watch found one.
  std::shared_ptr<std::optional<std::string>> offer_;
  // An installation made from a checkout, which updates by rebuilding it.
  bool fromCheckout_ = false;
  std::unique_ptr<MarrowgateServer> server_;
  std::shared_ptr<HttpListener> listener_;
  std::unique_ptr<boost::asio::steady_timer> pause_;
  bool stopping_ = false;
};

}  // namespace marrowgate::board_server
