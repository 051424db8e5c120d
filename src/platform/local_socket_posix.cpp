/*
 * Reports what lies at a Unix socket's path and hands one message to the program listening there.
 * socketFileFacts only gathers facts for the caller to judge; sendToLocalSocket does not consult
 * them and checks the connected peer's user itself. Its error text is set only when the result is
 * failed.
 */
#include "platform/local_socket.h"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/paths.h"

namespace marrowgate::platform {

namespace {

// One group or other bit is enough to lose privacy: mode 0600 passes, 0640 does not.
constexpr mode_t kOthersAccess = S_IRWXG | S_IRWXO;

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// A failed lstat leaves its facts false, so what cannot be seen never counts as owned or private.
SocketFileFacts socketFileFacts(const std::string& path) {
  SocketFileFacts facts;
  struct stat file {};
  if (::lstat(path.c_str(), &file) == 0) {
    facts.exists = true;
    facts.isSocket = S_ISSOCK(file.st_mode);
    facts.ownedByUser = file.st_uid == ::geteuid();
    facts.privateToUser = (file.st_mode & kOthersAccess) == 0;
  }
  struct stat folder {};
  if (::lstat(folderOf(path).c_str(), &folder) == 0) {
    facts.folderIsPlainFolder = S_ISDIR(folder.st_mode);
    facts.folderOwnedByUser = folder.st_uid == ::geteuid();
    facts.folderPrivateToUser = (folder.st_mode & kOthersAccess) == 0;
  }
  return facts;
}

SocketSend sendToLocalSocket(const std::string& path, std::string_view bytes, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The comparison keeps one byte for the closing zero, which the zeroed address supplies.
  if (path.empty() || path.size() >= sizeof(address.sun_path)) {
    error = "the socket's path is too long";
    return SocketSend::failed;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  Descriptor socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
  if (socket.fd < 0) {
    error = std::strerror(errno);
    return SocketSend::failed;
  }
  if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    int failure = errno;
    // Either no file is there, or a socket file remains that nobody listens on.
    if (failure == ENOENT || failure == ECONNREFUSED) return SocketSend::gone;
    if (failure == EAGAIN || failure == EINPROGRESS) return SocketSend::busy;
    error = std::strerror(failure);
    return SocketSend::failed;
  }
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (::getsockopt(socket.fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof(peer)) {
    error = std::strerror(errno);
    return SocketSend::failed;
  }
  // This comes before the send, so another user's process never receives the bytes.
  if (peer.uid != ::geteuid()) return SocketSend::notOurs;
  // MSG_NOSIGNAL turns a vanished reader into EPIPE, handled below, instead of a signal that could
  // end the process.
  ssize_t written = ::send(socket.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (written < 0) {
    int failure = errno;
    if (failure == EAGAIN || failure == EWOULDBLOCK) return SocketSend::busy;
    if (failure == EPIPE || failure == ECONNRESET) return SocketSend::gone;
    error = std::strerror(failure);
    return SocketSend::failed;
  }
  // A short write would leave a cut line, which the peer drops whole when
  // the connection closes.
  if (static_cast<std::size_t>(written) != bytes.size()) return SocketSend::busy;
  return SocketSend::sent;
}

}  // namespace marrowgate::platform
