// The HTTP/1.1 transport of the local servers: listens on 127.0.0.1 only,
// serves each connection as its own coroutine on the one event loop, reads
// bodies up to the limit (draining the rest), keeps connections alive, and
// ends idle and slow ones.
#pragma once

#include <chrono>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/base/result.h"
#include "server/http_exchange.h"

namespace marrowgate {

struct HttpTimeouts {
  std::chrono::milliseconds read{30000};   // one request, from its first byte or an idle connection's wait
  std::chrono::milliseconds write{30000};  // one answer
};

class HttpListener : public std::enable_shared_from_this<HttpListener> {
 public:
  // Binds 127.0.0.1:port (0 lets the system choose); a failure of kind io,
  // "Could not listen on 127.0.0.1:{port}: {reason}".
  static Result<std::shared_ptr<HttpListener>> bindLoopback(boost::asio::any_io_executor executor, unsigned short port);

  unsigned short port() const;

  // Starts answering: every request of a peer of this user goes to the
  // handler; a peer of another user is answered 403.
  void start(HttpHandler handler, HttpTimeouts timeouts = {});

  // Stops taking connections.
  void close();

  explicit HttpListener(boost::asio::ip::tcp::acceptor acceptor) : acceptor_(std::move(acceptor)) {}

 private:
  boost::asio::ip::tcp::acceptor acceptor_;
};

}  // namespace marrowgate
