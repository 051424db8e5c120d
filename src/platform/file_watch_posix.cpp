#include "platform/file_watch.h"

#include <cerrno>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

#include "platform/paths.h"

namespace marrowgate::platform {

namespace {

class InotifyWatch final : public FileWatch {
 public:
  InotifyWatch(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~InotifyWatch() override { ::close(fd_); }

  bool changed() override {
    bool named = false;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return named || (got < 0 && errno != EAGAIN);
      for (char* at = buffer; at < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        // A lost report, or a folder that went away, may hide any change.
        if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) named = true;
        if (event->len > 0 && name_ == event->name) named = true;
        at += sizeof(inotify_event) + event->len;
      }
    }
  }

 private:
  int fd_;
  std::string name_;
};

}  // namespace

std::unique_ptr<FileWatch> FileWatch::open(const std::string& path) {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  const std::string folder = folderOf(path);
  const uint32_t events = IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                          IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
  if (::inotify_add_watch(fd, folder.c_str(), events) < 0) {
    ::close(fd);
    return nullptr;
  }
  std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  return std::make_unique<InotifyWatch>(fd, std::move(name));
}

}  // namespace marrowgate::platform
