// The site in this process, on a thread of its own, through Asio's TLS.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <map>
#include <mutex>
#include <thread>

#include "https_site.h"

namespace marrowgate::testing {

// The server and its thread. The coroutines run on thread_ inside loop_.run(), while the test
// calls put, remove and asked from its own thread; mutex_ guards files_ and asked_, which both
// sides touch.
struct HttpsSite::State {
  explicit State(const PemPair& identity) : tls_(boost::asio::ssl::context::tls_server), acceptor_(loop_) {
    tls_.use_certificate_chain(boost::asio::buffer(identity.certificate));
    tls_.use_private_key(boost::asio::buffer(identity.key), boost::asio::ssl::context::pem);
    // Port 0 lets the system pick a free port, which site() reads back from the acceptor, so sites
    // open at the same time do not collide.
    boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.bind(endpoint);
    acceptor_.listen();
    // Queued before the thread starts: run() returns at once when the loop has no work.
    boost::asio::co_spawn(loop_, accept(), boost::asio::detached);
    thread_ = std::thread([this] { loop_.run(); });
  }
  ~State() {
    // stop() makes run() return even with connections pending. The join must follow, because
    // destroying a thread that is still joinable ends the program.
    loop_.stop();
    thread_.join();
  }

  // The site's address, with no trailing "/".
  std::string site() const { return "https://localhost:" + std::to_string(acceptor_.local_endpoint().port()); }

  void put(const std::string& path, File file) {
    std::lock_guard lock(mutex_);
    files_[path] = std::move(file);
  }
  void remove(const std::string& path) {
    std::lock_guard lock(mutex_);
    files_.erase(path);
  }
  std::vector<std::string> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

  boost::asio::awaitable<void> accept() {
    for (;;) {
      auto [error, socket] = co_await acceptor_.async_accept(boost::asio::as_tuple(boost::asio::use_awaitable));
      if (error) co_return;
      // Each connection gets a coroutine of its own, so a slow handshake does not hold up the next
      // accept.
      boost::asio::co_spawn(loop_, answer(std::move(socket)), boost::asio::detached);
    }
  }

  boost::asio::awaitable<void> answer(boost::asio::ip::tcp::socket socket) {
    namespace http = boost::beast::http;
    constexpr auto kTuple = boost::asio::as_tuple(boost::asio::use_awaitable);
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream(std::move(socket), tls_);
    auto [handshakeError] = co_await stream.async_handshake(boost::asio::ssl::stream_base::server, kTuple);
    // A client that rejects the certificate during the handshake ends here, so its path never
    // reaches asked_.
    if (handshakeError) co_return;
    boost::beast::flat_buffer buffer;
    http::request<http::empty_body> request;
    auto [readError, read] = co_await http::async_read(stream, buffer, request, kTuple);
    if (readError) co_return;
    File file{"", 0};
    bool found = false;
    {
      // The file is copied under the lock and the lock is released before the next co_await, so a
      // later put or remove cannot change an answer under way.
      std::lock_guard lock(mutex_);
      // Recorded before the lookup, so paths answered with 404 are listed too.
      asked_.push_back(std::string(request.target()));
      auto it = files_.find(std::string(request.target()));
      if (it != files_.end()) {
        file = it->second;
        found = true;
      }
    }
    std::string head = found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n";
    // The length announced is the whole body's, even for a cut file: with a body of 10 bytes and
    // sent = 4, the header says 10 and 4 bytes follow.
    head += "Content-Length: " + std::to_string(file.body.size()) + "\r\nConnection: close\r\n\r\n";
    std::string bytes = head + file.body.substr(0, std::min(file.sent, file.body.size()));
    auto [writeError, written] = co_await boost::asio::async_write(stream, boost::asio::buffer(bytes), kTuple);
    if (writeError) co_return;
    // An unknown path has an empty body and sent = 0; 0 < 0 is false, so the 404 ends with a
    // proper TLS close.
    if (file.sent < file.body.size()) {
      stream.next_layer().close();  // cut off, without the TLS close
      co_return;
    }
    auto [shutdownError] = co_await stream.async_shutdown(kTuple);
    (void)shutdownError;
  }

  // Declared before acceptor_, which is built on it and must be destroyed first.
  boost::asio::io_context loop_;
  boost::asio::ssl::context tls_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, File> files_;
  std::vector<std::string> asked_;
};

HttpsSite::HttpsSite(const PemPair& identity) : state_(std::make_unique<State>(identity)) {}
HttpsSite::~HttpsSite() = default;
std::string HttpsSite::site() const { return state_->site(); }
void HttpsSite::put(const std::string& path, File file) { state_->put(path, std::move(file)); }
void HttpsSite::remove(const std::string& path) { state_->remove(path); }
std::vector<std::string> HttpsSite::asked() const { return state_->asked(); }

}  // namespace marrowgate::testing
