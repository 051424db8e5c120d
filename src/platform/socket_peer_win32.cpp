#include "platform/socket_peer.h"

#include <winsock2.h>

#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <memory>

#include "platform/win32_users.h"

namespace marrowgate::platform {

namespace {

// The system's table of this machine's IPv4 TCP connections with the
// process that owns each.
std::unique_ptr<char[]> connectionTable() {
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = 0;
    ::GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    auto table = std::make_unique<char[]>(size);
    if (::GetExtendedTcpTable(table.get(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0) == NO_ERROR) {
      return table;
    }
  }
  return nullptr;
}

}  // namespace

// The peer's socket is named by its owner and its own port: the number is
// the owner's process id above the port.
Peer peerOf(SocketHandle socket) {
  sockaddr_in local{}, remote{};
  int localSize = sizeof local, remoteSize = sizeof remote;
  const auto handle = static_cast<SOCKET>(socket);
  if (::getsockname(handle, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
      ::getpeername(handle, reinterpret_cast<sockaddr*>(&remote), &remoteSize) != 0 || local.sin_family != AF_INET) {
    return {};
  }
  auto table = connectionTable();
  if (!table) return {};
  const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.get());
  for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = rows->table[i];
    // The other end's row: its local side is this connection's remote one.
    if (row.dwLocalAddr != remote.sin_addr.s_addr || row.dwLocalPort != remote.sin_port ||
        row.dwRemoteAddr != local.sin_addr.s_addr || row.dwRemotePort != local.sin_port) {
      continue;
    }
    std::optional<bool> ours = win32::runsAsThisUser(row.dwOwningPid);
    if (!ours) return {};
    return {*ours ? PeerUser::thisUser : PeerUser::otherUser,
            (std::uint64_t{row.dwOwningPid} << 16) | ::ntohs(static_cast<u_short>(row.dwLocalPort))};
  }
  return {};
}

bool processHoldsSocket(int pid, std::uint64_t socket) {
  return pid > 0 && socket != 0 && (socket >> 16) == static_cast<std::uint64_t>(pid);
}

}  // namespace marrowgate::platform
