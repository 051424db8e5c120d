// Who is at the other end of a loopback connection.
#pragma once

namespace marrowgate::platform {

// The native handle of a connected socket.
using SocketHandle = int;

// Whether the socket at the other end of this loopback TCP connection
// belongs to the user running this process. False when it cannot be told.
bool peerIsThisUser(SocketHandle socket);

}  // namespace marrowgate::platform
