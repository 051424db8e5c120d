/*
 * Downloads one file in a coroutine that resolves, connects, shakes hands, sends the request and
 * reads the answer, each step awaited before the next. A failed step ends the download with a
 * reason in place of a body. The TLS context in the trust decides which authorities count, while
 * each stream adds the host name that the certificate must carry.
 */
#include "platform/https_download.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

namespace marrowgate::platform {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;

namespace {

// Makes each await hand back its error code as the first value instead of throwing, so that
// failures become answers.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// Why a failed step failed, in words for the user.
std::string reasonOf(const boost::system::error_code& error, SSL* connection) {
  // Timeouts, size and early ends are told apart first. Only then is the verify result asked, as
  // it says what was wrong with the certificate where the handshake's own error is general.
  if (error == beast::error::timeout) return "the site did not answer in time";
  if (error == http::error::body_limit) return "it is larger than expected";
  if (error == http::error::end_of_stream || error == http::error::partial_message ||
      error == ssl::error::stream_truncated || error == asio::error::eof) {
    return "the transfer ended early";
  }
  long verified = SSL_get_verify_result(connection);
  if (verified != X509_V_OK) {
    return fmt::format("the site's certificate is not trusted ({})", X509_verify_cert_error_string(verified));
  }
  return error.message();
}

}  // namespace

struct HttpsTrust::State {
  ssl::context tls{ssl::context::tls_client};
};

namespace {

std::shared_ptr<HttpsTrust::State> clientState() {
  auto state = std::make_shared<HttpsTrust::State>();
  // Leaves TLS 1.2 and later.
  state->tls.set_options(ssl::context::no_sslv2 | ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                         ssl::context::no_tlsv1_1);
  return state;
}

}  // namespace

HttpsTrust HttpsTrust::systemAuthorities() {
  auto state = clientState();
  state->tls.set_default_verify_paths();
  return HttpsTrust(std::move(state));
}

std::optional<HttpsTrust> HttpsTrust::onlyAuthority(std::string_view certificatePem) {
  auto state = clientState();
  boost::system::error_code error;
  // The fresh context holds no authorities, so the one added here is the only one. Text that
  // cannot be read as a certificate yields nothing.
  state->tls.add_certificate_authority(asio::buffer(certificatePem.data(), certificatePem.size()), error);
  if (error) return std::nullopt;
  return HttpsTrust(std::move(state));
}

asio::awaitable<HttpsAnswer> getOverHttps(const HttpsTrust& trust, std::string host, std::string port,
                                          std::string target, std::size_t maxBytes, std::chrono::seconds timeLimit,
                                          std::string userAgent) {
  auto failed = [](std::string reason) { return HttpsAnswer{std::nullopt, std::move(reason)}; };
  auto executor = co_await asio::this_coro::executor;
  asio::ip::tcp::resolver resolver(executor);
  auto [resolveError, endpoints] = co_await resolver.async_resolve(host, port, kTuple);
  if (resolveError) co_return failed(resolveError.message());

  // The trust is kept by reference and read here, after a suspension, so the caller must keep it
  // alive across the await.
  beast::ssl_stream<beast::tcp_stream> stream(executor, trust.state().tls);
  // Tells the site which host is meant, so that one serving several can choose the right
  // certificate.
  SSL_set_tlsext_host_name(stream.native_handle(), host.c_str());
  // The certificate must name the host; OpenSSL checks it with the chain.
  SSL_set1_host(stream.native_handle(), host.c_str());
  // Without this a client handshake would go through even when the certificate fails its checks.
  stream.set_verify_mode(ssl::verify_peer);
  // Set once, this deadline covers connecting, handshake, request and answer together.
  beast::get_lowest_layer(stream).expires_after(timeLimit);

  auto [connectError, endpoint] = co_await beast::get_lowest_layer(stream).async_connect(endpoints, kTuple);
  if (connectError) co_return failed(connectError.message());
  auto [handshakeError] = co_await stream.async_handshake(ssl::stream_base::client, kTuple);
  if (handshakeError) co_return failed(reasonOf(handshakeError, stream.native_handle()));

  http::request<http::empty_body> request(http::verb::get, target, 11);
  // The default port is left out of the header; port 8443 on host a.test gives a.test:8443.
  request.set(http::field::host, port == "443" ? host : host + ":" + port);
  request.set(http::field::user_agent, userAgent);
  auto [writeError, written] = co_await http::async_write(stream, request, kTuple);
  if (writeError) co_return failed(reasonOf(writeError, stream.native_handle()));

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // A body beyond maxBytes ends the read with body_limit, which reasonOf puts into words.
  parser.body_limit(maxBytes);
  auto [readError, read] = co_await http::async_read(stream, buffer, parser, kTuple);
  if (readError) co_return failed(reasonOf(readError, stream.native_handle()));
  auto response = parser.release();
  // A redirect ends here too: a 302 gives its number and reason, not a body.
  if (response.result() != http::status::ok) {
    co_return failed(fmt::format("the site answered {} {}", response.result_int(), std::string(response.reason())));
  }
  // The connection ends here; a site that does not close it politely
  // changes nothing about what was read.
  beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(2));
  // The body is already whole, so the result of the shutdown is dropped and its wait kept to two
  // seconds.
  auto [shutdownError] = co_await stream.async_shutdown(kTuple);
  (void)shutdownError;
  co_return HttpsAnswer{std::move(response.body()), {}};
}

}  // namespace marrowgate::platform
