// Who is at the other end of a loopback connection.
#pragma once

namespace marrowgate::platform {

// The native handle of a connected socket.
using SocketHandle = int;

// Whose socket is at the other end of a loopback TCP connection: this
// process's user, another user, or unknown when the system could not tell
// (as when no descriptor is left for asking).
enum class PeerUser { thisUser, otherUser, unknown };
PeerUser peerUserOf(SocketHandle socket);

}  // namespace marrowgate::platform
