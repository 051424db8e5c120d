// The ceiling for the server benchmarks: a bare single-threaded Beast server
// on one event loop, each connection a coroutine, that answers every request
// with the same small JSON body and keeps connections alive.
//
//   fixed_body_server PORT
#include <cstdlib>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

const std::string kBody =
    R"({"card":"20261216-120000-bench-lane-1","session":"bench/lane","kind":"note","state":"open","title":"Read me","flair":[]})";

// The socket is taken by value, so the coroutine owns it and the connection closes when the loop
// ends.
asio::awaitable<void> serve(tcp::socket socket) {
  // Kept across requests, because a read may take in bytes of the next request that the following
  // round must parse.
  beast::flat_buffer buffer;
  beast::error_code error;
  for (;;) {
    http::request<http::string_body> request;
    // Errors arrive in the error variable instead of as exceptions, so a client that hangs up
    // simply ends the loop.
    co_await http::async_read(socket, buffer, request, asio::redirect_error(asio::use_awaitable, error));
    if (error) break;
    http::response<http::string_body> response{http::status::ok, request.version()};
    response.set(http::field::content_type, "application/json; charset=utf-8");
    response.body() = kBody;
    response.keep_alive(request.keep_alive());
    // Sets Content-Length from the body, so it must come after the body is assigned.
    response.prepare_payload();
    co_await http::async_write(socket, response, asio::redirect_error(asio::use_awaitable, error));
    if (error || !request.keep_alive()) break;
  }
}

// Holds the acceptor by reference, so the acceptor must outlive this coroutine.
asio::awaitable<void> listen(tcp::acceptor& acceptor) {
  for (;;) {
    tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
    // Turns off Nagle's algorithm, so that small replies are not held back and add to the measured
    // latency.
    socket.set_option(tcp::no_delay(true));
    asio::co_spawn(acceptor.get_executor(), serve(std::move(socket)), asio::detached);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  asio::io_context loop(1);
  tcp::acceptor acceptor(loop,
                         {asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(std::atoi(argv[1]))});
  asio::co_spawn(loop, listen(acceptor), asio::detached);
  // Keeps running while listen has an accept pending.
  loop.run();
}
