/*
 * Finds out who owns the other end of a loopback TCP connection by asking the Linux kernel for
 * that socket's record over netlink. peerOf swaps the two addresses of our own socket to name the
 * peer's, sends one request and takes the owner's user id and the socket's inode from the answer.
 * processHoldsSocket can then look for that inode among a process's descriptors under /proc. A
 * step that fails ends in an unknown peer or in false.
 */
#include "platform/socket_peer.h"

#include <cstring>
#include <string>
#include <string_view>

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace marrowgate::platform {

namespace {

// A netlink socket that closes itself.
struct Netlink {
  int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  ~Netlink() {
    if (fd >= 0) ::close(fd);
  }
};

// Fills the diagnostic id of the peer's socket: its source is our remote
// end and its destination our local end.
template <class Address>
bool fillPeerId(const Address& local, const Address& remote, inet_diag_sockid& id);

template <>
bool fillPeerId(const sockaddr_in& local, const sockaddr_in& remote, inet_diag_sockid& id) {
  id.idiag_sport = remote.sin_port;
  id.idiag_dport = local.sin_port;
  // An IPv4 address fills the first 4 of the field's 16 bytes; the other 12 stay zero from the
  // message's initialisation.
  std::memcpy(id.idiag_src, &remote.sin_addr, sizeof remote.sin_addr);
  std::memcpy(id.idiag_dst, &local.sin_addr, sizeof local.sin_addr);
  return true;
}

template <>
bool fillPeerId(const sockaddr_in6& local, const sockaddr_in6& remote, inet_diag_sockid& id) {
  id.idiag_sport = remote.sin6_port;
  id.idiag_dport = local.sin6_port;
  std::memcpy(id.idiag_src, &remote.sin6_addr, sizeof remote.sin6_addr);
  std::memcpy(id.idiag_dst, &local.sin6_addr, sizeof local.sin6_addr);
  return true;
}

}  // namespace

Peer peerOf(SocketHandle socket) {
  sockaddr_storage local{}, remote{};
  socklen_t localLength = sizeof local, remoteLength = sizeof remote;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) return {};
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0) return {};
  if (local.ss_family != remote.ss_family) return {};

  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = static_cast<__u8>(local.ss_family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  // The peer's cookie is not known here, so the kernel is told not to compare it.
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  if (local.ss_family == AF_INET) {
    fillPeerId(reinterpret_cast<const sockaddr_in&>(local), reinterpret_cast<const sockaddr_in&>(remote),
               message.request.id);
  } else if (local.ss_family == AF_INET6) {
    fillPeerId(reinterpret_cast<const sockaddr_in6&>(local), reinterpret_cast<const sockaddr_in6&>(remote),
               message.request.id);
  } else {
    return {};
  }

  Netlink netlink;
  if (netlink.fd < 0) return {};
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(netlink.fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    return {};
  }
  alignas(nlmsghdr) char answer[8192];
  ssize_t got = ::recv(netlink.fd, answer, sizeof answer, 0);
  if (got < 0) return {};
  auto length = static_cast<unsigned>(got);
  // The first message decides the result, so the body runs at most once; an answer too short to
  // hold a message falls through to an unknown peer.
  for (auto* header = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(header, length);
       header = NLMSG_NEXT(header, length)) {
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) return {};  // an error or the end
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return {};
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    return {found->idiag_uid == ::geteuid() ? PeerUser::thisUser : PeerUser::otherUser, found->idiag_inode};
  }
  return {};
}

// A process's open sockets are links named "socket:[{inode}]" among its
// descriptors.
bool processHoldsSocket(int pid, std::uint64_t socket) {
  if (pid <= 0 || socket == 0) return false;
  const std::string wanted = "socket:[" + std::to_string(socket) + "]";
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* descriptors = ::opendir(folder.c_str());
  // A process that has ended, or whose descriptors this user may not list, counts as not holding
  // the socket.
  if (descriptors == nullptr) return false;
  bool held = false;
  char target[64];
  while (const dirent* entry = ::readdir(descriptors)) {
    if (entry->d_name[0] == '.') continue;
    // readlinkat adds no terminating zero, so the returned length bounds the text. The wanted name
    // has at most 8 + 20 + 1 = 29 characters, so a link cut off at 64 bytes cannot equal it.
    ssize_t length = ::readlinkat(::dirfd(descriptors), entry->d_name, target, sizeof target);
    if (length > 0 && std::string_view(target, static_cast<std::size_t>(length)) == wanted) {
      held = true;
      break;
    }
  }
  ::closedir(descriptors);
  return held;
}

}  // namespace marrowgate::platform
