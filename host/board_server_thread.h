// The board server inside the window host: the same local server as
// orrin_serve, on an event-loop thread of its own. Where another process
// already serves this user's board on the port, the host uses that one; one
// that serves another store's board is told as a failure. The window and
// the server meet only through posted calls.
#pragma once

#include <functional>
#include <memory>
#include <optional>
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
  // Stops the server, letting its board writes in flight finish, and waits
  // for its thread.
  ~BoardServerThread();
  BoardServerThread(const BoardServerThread&) = delete;
  BoardServerThread& operator=(const BoardServerThread&) = delete;

 private:
  boost::asio::io_context loop_;
  // Stops the serving server, on the loop; empty while none serves.
  std::shared_ptr<std::function<void()>> stop_ = std::make_shared<std::function<void()>>();
  std::thread thread_;
};

// Who holds the loopback port: a program of another user, or one of this
// user's, with the board file it serves when it is a board server ("" when
// it does not say which).
struct PortHolder {
  bool otherUser = false;
  std::optional<std::string> board;
};
PortHolder holderOfPort(unsigned short port);

}  // namespace marrowgate::host
