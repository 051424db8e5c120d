// Who is at the other end of a loopback connection.
#pragma once

#include <cstdint>

namespace marrowgate::platform {

// The native handle of a connected socket.
using SocketHandle = int;

// Whose socket is at the other end of a loopback TCP connection: this
// process's user, another user, or unknown when the system could not tell
// (as when no descriptor is left for asking).
enum class PeerUser { thisUser, otherUser, unknown };

// The other end of a loopback TCP connection: whose it is, and a number
// that names its socket for processHoldsSocket (0 when unknown).
struct Peer {
  PeerUser user = PeerUser::unknown;
  std::uint64_t socket = 0;
};
Peer peerOf(SocketHandle socket);

// Whether the process has the socket that peerOf named open.
bool processHoldsSocket(int pid, std::uint64_t socket);

}  // namespace marrowgate::platform
