#include "platform/loopback_listener.h"

#include <sys/socket.h>

#include <cerrno>

namespace marrowgate::platform {

// SO_REUSEADDR takes over only a port whose connections are closing: a
// second listener on it still fails ("Address already in use").
std::error_code prepareLoopbackListener(SocketHandle socket) {
  int on = 1;
  if (::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return {errno, std::system_category()};
  return {};
}

}  // namespace marrowgate::platform
