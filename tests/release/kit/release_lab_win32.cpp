/*
 * Sends one blocking HTTP request to the lab for each call of ask() and returns the answer's body,
 * which askJson() then parses. Each call opens its own connection, so calls share no state here.
 * Trouble is recorded as a test failure without stopping the test: callers get empty text, or a
 * null JSON value, and must cope with it.
 */
#include "release_lab.h"

#include <cstdlib>

#include <gtest/gtest.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/json/parse.hpp>
#include <boost/url/url.hpp>

namespace marrowgate::testing::lab {

namespace http = boost::beast::http;

std::string ask(std::string_view method, std::string_view path, Query query, std::string_view body) {
  const char* port = std::getenv("MARROWGATE_TEST_LAB");
  if (port == nullptr) {
    ADD_FAILURE() << "MARROWGATE_TEST_LAB is not set: run the test through tests/windows/release_lab.mjs";
    return {};
  }
  boost::urls::url target;
  target.set_path(path);
  // Added through the URL class, which escapes the values, so a space or "&" in one cannot break
  // the request line.
  for (const auto& [name, value] : query) target.params().append({name, value});

  boost::asio::io_context loop;
  boost::asio::ip::tcp::socket socket(loop);
  boost::system::error_code error;
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::atoi(port))}, error);
  if (error) {
    ADD_FAILURE() << "the release lab did not answer: " << error.message();
    return {};
  }
  http::request<http::string_body> request(http::string_to_verb(method), target.buffer(), 11);
  request.set(http::field::host, "127.0.0.1");
  request.body() = std::string(body);
  // Sets Content-Length from the body, so it has to come after the body is assigned.
  request.prepare_payload();
  http::write(socket, request, error);
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Raises Beast's default limit on a response body, which would end the read of a larger answer
  // with an error.
  parser.body_limit(64 * 1024 * 1024);
  // The read is skipped after a failed write, so error still holds the write's fault for the
  // message below.
  if (!error) http::read(socket, buffer, parser, error);
  if (error) {
    ADD_FAILURE() << "the release lab's answer to " << target.buffer() << " was cut off: " << error.message();
    return {};
  }
  auto response = parser.release();
  EXPECT_EQ(response.result_int(), 200u) << method << " " << target.buffer() << ": " << response.body();
  // An answer other than 200 fails the test, yet its body is still returned.
  return response.body();
}

boost::json::value askJson(std::string_view method, std::string_view path, Query query, std::string_view body) {
  boost::system::error_code error;
  auto value = boost::json::parse(ask(method, path, query, body), error);
  // Empty text from a failed ask() is not JSON either, so such a call records a second failure
  // here.
  EXPECT_FALSE(error) << path;
  return value;
}

}  // namespace marrowgate::testing::lab
