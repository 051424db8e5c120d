// A listening socket of the programs on the loopback, set up so that no
// other program can take its port.
#pragma once

#include <system_error>

#include "platform/socket_peer.h"

namespace marrowgate::platform {

// Sets the socket's options before it is bound: the port of a listener
// that ended can be had again at once, and while this one listens no other
// socket can bind it.
std::error_code prepareLoopbackListener(SocketHandle socket);

}  // namespace marrowgate::platform
