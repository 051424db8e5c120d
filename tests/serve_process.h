// A real orrin_serve process on a port of the system's choosing, and a
// plain HTTP client for it.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

extern char** environ;

namespace marrowgate::testing {

class ServeProcess {
 public:
  // Starts orrin_serve on port 0 with the store in home, and waits for the
  // line that names the port. A launcher (such as prlimit and its options)
  // starts it in its place and runs it as the same process.
  explicit ServeProcess(const std::string& home, std::vector<std::string> extra = {},
                        std::vector<std::string> launcher = {}) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::string program = std::string(MARROWGATE_BIN_DIR) + "/orrin_serve";
    std::vector<std::string> arguments{program, "--port", "0", "--store", home + "/board.json"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.insert(arguments.begin(), launcher.begin(), launcher.end());
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The store home holds the log: the test's own folder, never the user's.
    std::vector<std::string> environment{"MARROWGATE_HOME=" + home};
    for (char** entry = environ; *entry; ++entry) {
      if (!std::string_view(*entry).starts_with("MARROWGATE_HOME=")) environment.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn(&pid_, arguments.front().c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    out_ = ::fdopen(pipeEnds[0], "r");
    char line[4096];
    const std::string marker = "listening on http://127.0.0.1:";
    while (out_ && std::fgets(line, sizeof line, out_)) {
      std::string text(line);
      auto at = text.find(marker);
      if (at != std::string::npos) {
        port_ = static_cast<unsigned short>(std::stoi(text.substr(at + marker.size())));
        break;
      }
    }
    EXPECT_NE(port_, 0) << "orrin_serve did not start";
  }
  ~ServeProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (out_) std::fclose(out_);
  }
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  unsigned short port() const { return port_; }
  pid_t pid() const { return pid_; }
  // The process was waited for elsewhere: nothing to end.
  void forget() { pid_ = -1; }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  unsigned short port_ = 0;
};

// One keep-alive connection to the server.
class HttpClient {
 public:
  explicit HttpClient(unsigned short port) : socket_(io_) {
    socket_.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});
  }

  using Response = boost::beast::http::response<boost::beast::http::string_body>;

  Response send(boost::beast::http::request<boost::beast::http::string_body> request) {
    if (request.find(boost::beast::http::field::host) == request.end()) request.set("host", "127.0.0.1");
    if (!request.body().empty() && request.find(boost::beast::http::field::content_type) == request.end()) {
      request.set(boost::beast::http::field::content_type, "application/json");
    }
    request.prepare_payload();
    boost::beast::http::write(socket_, request);
    return receive();
  }
  Response send(boost::beast::http::verb method, std::string target, std::string body = {}) {
    boost::beast::http::request<boost::beast::http::string_body> request{method, target, 11};
    request.body() = std::move(body);
    return send(std::move(request));
  }
  // Sends raw bytes as they are.
  void sendRaw(std::string_view bytes) { boost::asio::write(socket_, boost::asio::buffer(bytes)); }
  Response receive() {
    Response response;
    boost::beast::http::response_parser<boost::beast::http::string_body> parser;
    parser.body_limit(boost::none);
    boost::beast::http::read(socket_, buffer_, parser);
    return parser.release();
  }
  // Whether the server has closed the connection: a read gets the end.
  bool closedByServer() {
    char byte;
    boost::system::error_code error;
    socket_.read_some(boost::asio::buffer(&byte, 1), error);
    return error == boost::asio::error::eof || error == boost::asio::error::connection_reset;
  }
  boost::asio::ip::tcp::socket& socket() { return socket_; }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
};

}  // namespace marrowgate::testing
