#include "server/http_listener.h"

#include <optional>

#include <fmt/format.h>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "platform/loopback_listener.h"
#include "platform/socket_peer.h"
#include "server/caller_link.h"
#include "server/connection_deadline.h"
#include "server/local_answer.h"

namespace marrowgate {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// A request body that keeps at most kLargestBody bytes: past that it is
// marked too large and the rest is read and dropped, so that the connection
// stays usable for the answer.
struct LimitedBody {
  struct value_type {
    std::string bytes;
    bool tooLarge = false;
  };

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, beast::error_code& error) {
      error = {};
      if (length && *length > kLargestBody) {
        body_.tooLarge = true;
      } else if (length) {
        body_.bytes.reserve(static_cast<std::size_t>(*length));
      }
    }

    template <class Buffers>
    std::size_t put(const Buffers& buffers, beast::error_code& error) {
      error = {};
      std::size_t size = asio::buffer_size(buffers);
      if (body_.tooLarge) return size;
      if (body_.bytes.size() + size > kLargestBody) {
        body_.tooLarge = true;
        std::string().swap(body_.bytes);
        return size;
      }
      for (auto buffer : beast::buffers_range_ref(buffers)) {
        body_.bytes.append(static_cast<const char*>(buffer.data()), buffer.size());
      }
      return size;
    }

    void finish(beast::error_code& error) { error = {}; }

   private:
    value_type& body_;
  };
};

// name is a known field or a name as text.
template <class Name>
std::optional<std::string> headerOf(const http::fields& fields, Name name) {
  auto found = fields.find(name);
  if (found == fields.end()) return std::nullopt;
  return std::string(found->value());
}

http::response<http::string_body> toBeast(HttpResponse answer, unsigned version, bool keepAlive) {
  http::response<http::string_body> response{static_cast<http::status>(answer.status), version};
  for (auto& [name, value] : answer.headers) response.set(name, value);
  if (answer.json) response.set(http::field::content_type, "application/json; charset=utf-8");
  response.body() = std::move(answer.body);
  response.keep_alive(keepAlive);
  response.prepare_payload();
  return response;
}

// A completion that no cancellation reaches, with its error kept.
auto uncut(beast::error_code& error) {
  return asio::bind_cancellation_slot(asio::cancellation_slot(), asio::redirect_error(asio::use_awaitable, error));
}

// The caller at the other end of one connection. Writes are never cut off
// half-way: a stream broken in the middle of an event could not be ended.
class SocketCallerLink : public CallerLink, public std::enable_shared_from_this<SocketCallerLink> {
 public:
  SocketCallerLink(tcp::socket& socket, unsigned version, bool keepAlive)
      : socket_(socket), version_(version), keepAlive_(keepAlive) {}

  // Asked first, the caller's connection is watched from then on: the
  // system tells of its end, so asking again costs nothing.
  bool gone() override {
    if (!watching_ && !broken_) watchForLeaving();
    return broken_;
  }

  // Before the answer goes out and the next request is read.
  void stopWatching() {
    if (!watching_) return;
    watching_ = false;
    beast::error_code ignored;
    socket_.cancel(ignored);
  }

  asio::awaitable<bool> sendEvent(std::shared_ptr<const std::string> event) override {
    if (broken_) co_return false;
    beast::error_code error;
    if (!started_) {
      started_ = true;
      http::response<http::empty_body> head{http::status::ok, version_};
      head.set(http::field::content_type, "text/event-stream");
      head.set(http::field::cache_control, "no-cache");
      head.keep_alive(keepAlive_);
      head.chunked(true);
      http::response_serializer<http::empty_body> serializer{head};
      co_await http::async_write_header(socket_, serializer, uncut(error));
    }
    if (!error) co_await asio::async_write(socket_, http::make_chunk(asio::buffer(*event)), uncut(error));
    if (error) broken_ = true;
    co_return !broken_;
  }

  bool streaming() const override { return started_; }

  // The caller sends nothing more while it waits for the answer: the
  // connection turns readable with its end, or with an error. Bytes that
  // came (a request sent ahead) are no end.
  void watchForLeaving() {
    watching_ = true;
    socket_.async_wait(tcp::socket::wait_read, [link = weak_from_this()](const beast::error_code& error) {
      auto self = link.lock();
      if (!self || error == asio::error::operation_aborted || !self->watching_) return;
      beast::error_code unreadable;
      const std::size_t waiting = self->socket_.available(unreadable);
      if (error || unreadable || waiting == 0) self->broken_ = true;
    });
  }

  // Ends a stream with the answer's body as its last event.
  asio::awaitable<bool> finish(const std::string& last) {
    beast::error_code error;
    if (!broken_ && !last.empty())
      co_await asio::async_write(socket_, http::make_chunk(asio::buffer(last)), uncut(error));
    if (!broken_ && !error) co_await asio::async_write(socket_, http::make_chunk_last(), uncut(error));
    if (error) broken_ = true;
    co_return !broken_;
  }

 private:
  tcp::socket& socket_;
  unsigned version_;
  bool keepAlive_;
  bool started_ = false;
  bool broken_ = false;
  bool watching_ = false;
};

// The answer to a caller that is not this user, or could not be told.
asio::awaitable<HttpResponse> refusalOf(const platform::Peer& peer) {
  if (peer.user == platform::PeerUser::otherUser) co_return forbiddenResponse();
  HttpResponse unknown;
  unknown.status = 500;  // the peer could not be told: a fault of ours, not a refusal of the caller
  co_return unknown;
}

// One request as read, with what its answer needs of it.
struct ReadRequest {
  HttpRequest request;
  unsigned version = 11;
  bool keepAlive = false;
};

// Parses what the buffer holds already into the parser, as a read would,
// without an operation of the event loop: a body that came with its header
// is most often whole. False on a request that does not parse.
bool parseBuffered(http::request_parser<LimitedBody>& parser, beast::flat_buffer& buffer) {
  while (!parser.is_done() && buffer.size() > 0) {
    beast::error_code error;
    const std::size_t used = parser.put(buffer.data(), error);
    buffer.consume(used);
    if (error == http::error::need_more) return true;
    if (error) return false;
    if (used == 0) return true;
  }
  return true;
}

// Reads the next request of the connection, or nothing once it ends. Apart
// from the connection's coroutine, so that nothing of the reading (the
// parser, its headers) is kept while the request is answered.
asio::awaitable<std::optional<ReadRequest>> readRequest(tcp::socket& socket, beast::flat_buffer& buffer,
                                                        ConnectionDeadline& deadline, HttpTimeouts timeouts) {
  beast::error_code error;
  http::request_parser<LimitedBody> parser;
  parser.body_limit(boost::none);  // the body type enforces the limit and drains the rest
  deadline.expiresAfter(timeouts.read);
  co_await http::async_read_header(socket, buffer, parser, asio::redirect_error(asio::use_awaitable, error));
  if (error) co_return std::nullopt;
  if (parser.get()[http::field::expect] == "100-continue") {
    http::response<http::empty_body> goOn{http::status::continue_, parser.get().version()};
    co_await http::async_write(socket, goOn, asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return std::nullopt;
  }
  if (!parseBuffered(parser, buffer)) co_return std::nullopt;
  if (!parser.is_done()) {
    co_await http::async_read(socket, buffer, parser, asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return std::nullopt;
  }
  deadline.expiresNever();  // a long wait on a card is no stall

  auto& message = parser.get();
  ReadRequest read;
  HttpRequest& request = read.request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  request.host = headerOf(message, http::field::host);
  request.origin = headerOf(message, http::field::origin);
  request.fetchSite = headerOf(message, std::string_view("Sec-Fetch-Site"));
  request.accept = headerOf(message, http::field::accept);
  request.contentType = headerOf(message, http::field::content_type);
  request.bodyTooLarge = message.body().tooLarge;
  request.body = std::move(message.body().bytes);
  read.keepAlive = message.keep_alive();
  read.version = message.version();
  co_return read;
}

// Writes a whole answer; false when the connection ends with it.
asio::awaitable<bool> writeAnswer(tcp::socket& socket, HttpResponse answer, unsigned version, bool keepAlive) {
  const bool keepOpen = keepAlive && !answer.closeConnection;
  auto response = toBeast(std::move(answer), version, keepOpen);
  beast::error_code error;
  co_await http::async_write(socket, response, asio::redirect_error(asio::use_awaitable, error));
  co_return !error && keepOpen;
}

// Lets the deadline's socket go when the connection's coroutine ends,
// however it ends: the timer's last wake may come after the socket is gone.
struct DeadlineStop {
  explicit DeadlineStop(ConnectionDeadline& held) : deadline(held) {}
  DeadlineStop(const DeadlineStop&) = delete;
  DeadlineStop& operator=(const DeadlineStop&) = delete;
  ~DeadlineStop() { deadline.stop(); }
  ConnectionDeadline& deadline;
};

asio::awaitable<void> serveConnection(tcp::socket socket, std::shared_ptr<HttpHandler> handler, HttpTimeouts timeouts) {
  // Another user of the machine may reach the port too: the board is this
  // user's alone. Asked at once, before anything is read.
  const platform::Peer peer = platform::peerOf(socket.native_handle());
  beast::error_code unknown;
  const unsigned short serverPort = socket.local_endpoint(unknown).port();
  auto deadline = std::make_shared<ConnectionDeadline>(socket);
  const DeadlineStop stopAtEnd(*deadline);
  beast::flat_buffer buffer;
  for (;;) {
    auto reading = readRequest(socket, buffer, *deadline, timeouts);
    std::optional<ReadRequest> read = co_await std::move(reading);
    if (!read) break;
    HttpRequest& request = read->request;
    auto caller = std::make_shared<SocketCallerLink>(socket, read->version, read->keepAlive);
    request.caller = caller;
    request.callerSocket = peer.socket;
    request.serverPort = serverPort;
    // No read buffer is kept while the request is answered, which may take
    // long: a thousand held waits hold none.
    if (buffer.size() == 0) buffer.shrink_to_fit();

    auto answering = peer.user == platform::PeerUser::thisUser ? (*handler)(request) : refusalOf(peer);
    HttpResponse answer = co_await std::move(answering);
    caller->stopWatching();
    deadline->expiresAfter(timeouts.write);
    if (caller->streaming()) {
      // The answer has begun as a stream of events: its body is the last.
      if (!co_await caller->finish(answer.body) || !read->keepAlive) break;
      continue;
    }
    auto writing = writeAnswer(socket, std::move(answer), read->version, read->keepAlive);
    if (!co_await std::move(writing)) break;
  }
  beast::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> acceptConnections(tcp::acceptor& acceptor, std::shared_ptr<HttpHandler> handler,
                                        HttpTimeouts timeouts) {
  asio::steady_timer pause(acceptor.get_executor());
  for (;;) {
    beast::error_code error;
    tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, error));
    if (error == asio::error::operation_aborted || !acceptor.is_open()) co_return;
    if (error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
        error == asio::error::no_memory ||
        (error.category() == boost::system::system_category() && error.value() == ENFILE)) {
      // Out of descriptors: the connection waits in the queue until some
      // close, and trying again at once would only spin.
      pause.expires_after(std::chrono::milliseconds(100));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, error));
      continue;
    }
    if (error) continue;  // a connection that went away before it was taken
    socket.set_option(tcp::no_delay(true), error);
    asio::co_spawn(acceptor.get_executor(), serveConnection(std::move(socket), handler, timeouts), asio::detached);
  }
}

}  // namespace

Result<std::shared_ptr<HttpListener>> HttpListener::bindLoopback(asio::any_io_executor executor, unsigned short port) {
  tcp::acceptor acceptor(executor);
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  beast::error_code error;
  acceptor.open(endpoint.protocol(), error);
  if (!error) {
    std::error_code prepared =
        platform::prepareLoopbackListener(static_cast<platform::SocketHandle>(acceptor.native_handle()));
    if (prepared) error = beast::error_code(prepared.value(), boost::system::system_category());
  }
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) return Failure::io(fmt::format("Could not listen on 127.0.0.1:{}: {}", port, error.message()));
  return std::make_shared<HttpListener>(std::move(acceptor));
}

unsigned short HttpListener::port() const {
  beast::error_code error;
  return acceptor_.local_endpoint(error).port();
}

void HttpListener::start(HttpHandler handler, HttpTimeouts timeouts) {
  asio::co_spawn(
      acceptor_.get_executor(),
      [self = shared_from_this(), handler = std::make_shared<HttpHandler>(std::move(handler)),
       timeouts]() -> asio::awaitable<void> { co_await acceptConnections(self->acceptor_, handler, timeouts); },
      asio::detached);
}

void HttpListener::close() {
  beast::error_code error;
  acceptor_.close(error);
}

}  // namespace marrowgate
