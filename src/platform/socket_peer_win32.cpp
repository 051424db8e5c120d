#include "platform/socket_peer.h"

#include <winsock2.h>

#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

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

// Under Wine, a program of the host system (a Linux client) holds the other
// end, which Windows' table does not know: its owner is the one the host's
// own table gives (/proc/net/tcp, through Wine's drive of the host's root),
// compared with the host's user of this process. Nothing on Windows itself.
bool runsUnderWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::optional<unsigned long> hostUserOfThisProcess() {
  std::ifstream status("Z:\\proc\\self\\status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Uid:")) return std::stoul(line.substr(4));
  }
  return std::nullopt;
}

// The owner of the host's socket whose local side is the peer's address.
std::optional<unsigned long> hostUserOfPeer(const sockaddr_in& peer, const sockaddr_in& self) {
  char local[32], remote[32];
  std::snprintf(local, sizeof local, "%08lX:%04X", static_cast<unsigned long>(peer.sin_addr.s_addr),
                ::ntohs(peer.sin_port));
  std::snprintf(remote, sizeof remote, "%08lX:%04X", static_cast<unsigned long>(self.sin_addr.s_addr),
                ::ntohs(self.sin_port));
  std::ifstream table("Z:\\proc\\net\\tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, localAddress, remoteAddress, state, queues, timer, retransmits;
    unsigned long uid = 0;
    if (fields >> slot >> localAddress >> remoteAddress >> state >> queues >> timer >> retransmits >> uid &&
        localAddress == local && remoteAddress == remote) {
      return uid;
    }
  }
  return std::nullopt;
}

Peer hostPeer(const sockaddr_in& peer, const sockaddr_in& self) {
  if (!runsUnderWine()) return {};
  auto theirs = hostUserOfPeer(peer, self);
  auto mine = hostUserOfThisProcess();
  if (!theirs || !mine) return {};
  return {*theirs == *mine ? PeerUser::thisUser : PeerUser::otherUser, 0};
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
    if (!ours) return hostPeer(remote, local);
    return {*ours ? PeerUser::thisUser : PeerUser::otherUser,
            (std::uint64_t{row.dwOwningPid} << 16) | ::ntohs(static_cast<u_short>(row.dwLocalPort))};
  }
  return hostPeer(remote, local);
}

bool processHoldsSocket(int pid, std::uint64_t socket) {
  return pid > 0 && socket != 0 && (socket >> 16) == static_cast<std::uint64_t>(pid);
}

}  // namespace marrowgate::platform
