#include "platform/loopback_listener.h"

#include <winsock2.h>

namespace marrowgate::platform {

// SO_REUSEADDR here would let another program bind the same port and take
// over the agents' requests: the port is this listener's alone instead.
std::error_code prepareLoopbackListener(SocketHandle socket) {
  BOOL on = TRUE;
  if (::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                   sizeof on) != 0) {
    return {::WSAGetLastError(), std::system_category()};
  }
  return {};
}

}  // namespace marrowgate::platform
