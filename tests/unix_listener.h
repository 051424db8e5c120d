// A Unix socket that listens as a Claude Code session's messaging socket
// does, for the tests of writing to one: bound at a path, 0600, and read
// back connection by connection.
#pragma once

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace marrowgate::testing {

class UnixListener {
 public:
  explicit UnixListener(const std::string& path, int backlog = 8) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
             ::chmod(path.c_str(), 0600) == 0 && ::listen(fd_, backlog) == 0;
  }
  UnixListener(const UnixListener&) = delete;
  UnixListener& operator=(const UnixListener&) = delete;
  ~UnixListener() { close(); }

  bool bound() const { return bound_; }
  // Stops listening; the socket's file stays, as after a crash.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // What the next waiting connection sent up to its end; nothing when no
  // connection waits.
  std::optional<std::string> nextMessage() {
    int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return std::nullopt;
    std::string bytes;
    char buffer[4096];
    for (ssize_t got; (got = ::read(connection, buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
    ::close(connection);
    return bytes;
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

}  // namespace marrowgate::testing
