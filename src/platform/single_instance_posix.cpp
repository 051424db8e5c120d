// The claim is a lock (flock) on a file in the user's runtime folder, held
// while the process lives, so that it ends with the process however it
// ends; a Unix socket beside it carries the hand-overs. Both live in a
// folder of the user's own, and a connection from another user is ignored.
#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace marrowgate::platform {

namespace {

// $XDG_RUNTIME_DIR/{name}, else /tmp/{name}-{uid}: made for the user alone.
std::string folderPath(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime != nullptr && runtime[0] == '/' ? std::string(runtime) + "/" + name
                                                 : "/tmp/" + name + "-" + std::to_string(::getuid());
}

struct InstanceFolder {
  std::string path;
  bool usable = false;   // the user's alone; else someone else's, open to others, or missing
  bool foreign = false;  // someone else's, or open to others
};

InstanceFolder instanceFolder(const std::string& name) {
  InstanceFolder folder{folderPath(name)};
  ::mkdir(folder.path.c_str(), 0700);
  struct stat status {};
  if (::lstat(folder.path.c_str(), &status) != 0) return folder;
  folder.foreign = !S_ISDIR(status.st_mode) || status.st_uid != ::getuid() || (status.st_mode & 077) != 0;
  folder.usable = !folder.foreign;
  return folder;
}

std::optional<sockaddr_un> socketAddress(const std::string& folder) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = folder + "/app.sock";
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

}  // namespace

AppInstance::AppInstance(AppInstance&& other) noexcept
    : lock_(std::exchange(other.lock_, -1)), listener_(std::exchange(other.listener_, -1)) {}

AppInstance& AppInstance::operator=(AppInstance&& other) noexcept {
  std::swap(lock_, other.lock_);
  std::swap(listener_, other.listener_);
  return *this;
}

AppInstance::~AppInstance() {
  if (listener_ >= 0) ::close(listener_);
  if (lock_ >= 0) ::close(lock_);
}

std::optional<std::string> AppInstance::foreignFolder(const std::string& name) {
  InstanceFolder folder = instanceFolder(name);
  if (folder.foreign) return folder.path;
  return std::nullopt;
}

bool AppInstance::isHeld(const std::string& name) {
  InstanceFolder folder = instanceFolder(name);
  if (folder.foreign) return true;
  if (!folder.usable) return false;
  int lock = ::open((folder.path + "/app.lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (lock < 0) return false;
  // A shared lock can be had only while no instance holds its claim.
  bool held = ::flock(lock, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(lock);
  return held;
}

std::optional<AppInstance> AppInstance::claim(const std::string& name) {
  InstanceFolder folder = instanceFolder(name);
  if (folder.foreign) return std::nullopt;
  if (!folder.usable) return AppInstance(-1, -1);
  int lock = ::open((folder.path + "/app.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) return AppInstance(-1, -1);
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock);
    return std::nullopt;
  }
  // The claim is ours: a socket left by an instance that ended is replaced.
  int listener = -1;
  if (auto address = socketAddress(folder.path)) {
    ::unlink(address->sun_path);
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener >= 0 && (::bind(listener, reinterpret_cast<sockaddr*>(&*address), sizeof *address) != 0 ||
                          ::listen(listener, 8) != 0)) {
      ::close(listener);
      listener = -1;
    }
  }
  return AppInstance(lock, listener);
}

namespace {

// Sends one request line to the instance that holds the claim.
bool sendToInstance(const std::string& name, std::string_view line) {
  InstanceFolder folder = instanceFolder(name);
  if (!folder.usable) return false;
  auto address = socketAddress(folder.path);
  if (!address) return false;
  int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connection < 0) return false;
  bool sent = ::connect(connection, reinterpret_cast<sockaddr*>(&*address), sizeof *address) == 0 &&
              ::send(connection, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
  ::close(connection);
  return sent;
}

}  // namespace

bool AppInstance::handOver(const std::string& name) { return sendToInstance(name, "show\n"); }

bool AppInstance::askToQuit(const std::string& name) { return sendToInstance(name, "quit\n"); }

AppInstance::Asked AppInstance::takeHandOvers() {
  Asked asked;
  for (;;) {
    int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return asked;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid()) {
      // The request follows the connection at once; a start that sends
      // nothing, or something else, asks to be shown.
      timeval patience{0, 200000};
      ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
      char line[8] = {};
      ssize_t got = ::recv(connection, line, sizeof line - 1, 0);
      if (got == 5 && std::string_view(line, 5) == "quit\n") {
        asked.quit = true;
      } else {
        asked.show = true;
      }
    }
    ::close(connection);
  }
}

}  // namespace marrowgate::platform
