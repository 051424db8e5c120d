#include "platform/file_watch.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"

namespace marrowgate::platform {

namespace {

constexpr uint32_t kEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                             IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// In each folder above the watched one, the reports that its name on the
// path (or the folder itself) moved, went or came anew.
constexpr uint32_t kEventsAbove =
    IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t kSelfGone = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF;

class InotifyWatch final : public FileWatch {
 public:
  InotifyWatch(int fd, std::string folder, std::string name)
      : fd_(fd), folder_(std::move(folder)), name_(std::move(name)) {}
  ~InotifyWatch() override { ::close(fd_); }

  // Watches the folder at its path now; the folder watched is the one found
  // at the path before and after.
  bool arm() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      auto before = folderIdentity();
      watch_ = ::inotify_add_watch(fd_, folder_.c_str(), kEvents);
      if (watch_ < 0) return false;
      watched_ = folderIdentity();
      if (before == watched_) break;
    }
    watchAbove();
    return true;  // the next look finds whether the path still leads here
  }

  int descriptor() const { return fd_; }

  bool changed() override {
    // A folder removed, moved away or replaced: the watch follows the old
    // folder or none, so it is set again on the folder's path. Until that
    // works, every look may hide a change.
    if (watch_ < 0) {
      arm();
      return true;
    }
    // Without watches of the folders above, a folder above replaced or
    // moved sends no report: the path then leads to another folder than
    // the one watched.
    if (above_.empty() && folderIdentity() != watched_) {
      disarm();
      arm();
      return true;
    }
    bool named = false, lost = false;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        if (got < 0 && errno != EAGAIN) named = true;
        break;
      }
      for (char* at = buffer; at < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->mask & IN_Q_OVERFLOW) named = true;  // a lost report may hide any change
        if (event->wd == watch_) {
          if (event->mask & kSelfGone) lost = true;
          if (event->len > 0 && name_ == event->name) named = true;
        } else if (movesThePath(*event)) {
          lost = true;
        }
        at += sizeof(inotify_event) + event->len;
      }
    }
    if (lost) {
      disarm();
      arm();
      named = true;
    }
    return named;
  }

 private:
  // A folder above the watched one, and the name the path takes in it.
  struct Step {
    int watch;
    std::string name;
  };

  // Watches each folder above, up to the root, for its name on the path, so
  // that no look needs to ask where the path leads. Not for a path that is
  // relative or goes through a link (a folder above the link's target could
  // move unreported): that path is looked at each time.
  void watchAbove() {
    char* real = ::realpath(folder_.c_str(), nullptr);
    const bool plain = real != nullptr && folder_ == real;
    std::free(real);
    if (!plain) return;
    bool all = true;
    for (std::string below = folder_; all && below != "/";) {
      std::string above = folderOf(below);
      int watch = ::inotify_add_watch(fd_, above.c_str(), kEventsAbove);
      all = watch >= 0;
      if (all) above_.push_back({watch, below.substr(below.find_last_of('/') + 1)});
      below = std::move(above);
    }
    // A folder above that could not be watched, or one moved while the
    // watches were set: the path is looked at instead.
    if (!all || folderIdentity() != watched_) dropAbove();
  }

  bool movesThePath(const inotify_event& event) const {
    for (const Step& step : above_) {
      if (event.wd != step.watch) continue;
      return (event.mask & kSelfGone) || (event.len > 0 && step.name == event.name);
    }
    return false;
  }

  void dropAbove() {
    for (const Step& step : above_) ::inotify_rm_watch(fd_, step.watch);
    above_.clear();
  }

  void disarm() {
    ::inotify_rm_watch(fd_, watch_);
    watch_ = -1;
    dropAbove();
  }

  // The device and inode of the folder at the path, or nothing.
  std::optional<std::pair<dev_t, ino_t>> folderIdentity() const {
    struct stat status {};
    if (::stat(folder_.c_str(), &status) != 0) return std::nullopt;
    return std::pair(status.st_dev, status.st_ino);
  }

  int fd_;
  int watch_ = -1;
  std::optional<std::pair<dev_t, ino_t>> watched_;
  std::vector<Step> above_;
  std::string folder_;
  std::string name_;
};

std::unique_ptr<InotifyWatch> openWatch(const std::string& path) {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  auto watch = std::make_unique<InotifyWatch>(fd, folderOf(path), std::move(name));
  if (!watch->arm()) return nullptr;
  return watch;
}

// The inotify descriptor is waited on by the event loop; the watch reads
// the reports once it is readable.
class InotifyWaiter final : public FileChangeWaiter {
 public:
  InotifyWaiter(const boost::asio::any_io_executor& executor, std::unique_ptr<InotifyWatch> watch, int ready)
      : watch_(std::move(watch)), ready_(executor, ready) {}

  boost::asio::awaitable<bool> next() override {
    while (!closed_) {
      boost::system::error_code error;
      co_await ready_.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                                 boost::asio::redirect_error(boost::asio::use_awaitable, error));
      if (closed_ || (error && error != boost::asio::error::interrupted)) break;
      if (watch_->changed()) co_return true;
    }
    co_return false;
  }

  void close() override {
    closed_ = true;
    boost::system::error_code ignored;
    ready_.close(ignored);
  }

 private:
  std::unique_ptr<InotifyWatch> watch_;
  boost::asio::posix::stream_descriptor ready_;  // a second descriptor of the watch's, of its own
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<FileWatch> FileWatch::open(const std::string& path) { return openWatch(path); }

std::shared_ptr<FileChangeWaiter> FileChangeWaiter::open(const boost::asio::any_io_executor& executor,
                                                         const std::string& path) {
  auto watch = openWatch(path);
  if (!watch) return nullptr;
  int ready = ::fcntl(watch->descriptor(), F_DUPFD_CLOEXEC, 0);
  if (ready < 0) return nullptr;
  return std::make_shared<InotifyWaiter>(executor, std::move(watch), ready);
}

}  // namespace marrowgate::platform
