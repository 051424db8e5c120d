// The board server inside the window host: the same local server as
// orrin_serve, on an event-loop thread of its own. Where another process
// already serves the board on the port, the host uses that one. The window
// and the server meet only through posted calls.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>

namespace marrowgate::host {

class BoardServerThread {
 public:
  // served(url) or failed(message) is called once, through post, with the
  // address of the board app; quit, through post, once the user has chosen
  // to install an update and the updater waits for the window to go.
  using Post = std::function<void(std::function<void()>)>;
  BoardServerThread(unsigned short port, Post post, std::function<void(std::string)> served,
                    std::function<void(std::string)> failed, std::function<void()> quit);
  // Stops the server and waits for its thread.
  ~BoardServerThread();
  BoardServerThread(const BoardServerThread&) = delete;
  BoardServerThread& operator=(const BoardServerThread&) = delete;

 private:
  boost::asio::io_context loop_;
  std::thread thread_;
};

// Whether the board server answers at the loopback port: its board view
// comes back as JSON.
bool boardServedAt(unsigned short port);

}  // namespace marrowgate::host
