#include "platform/file_watch.h"

#include <optional>
#include <utility>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/windows/object_handle.hpp>

#include "platform/paths.h"
#include "platform/win32_support.h"

namespace marrowgate::platform {

namespace {

using win32::Handle;

constexpr DWORD kChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE |
                           FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_ATTRIBUTES;

// The system's change notification of the folder, which is signalled at
// any change of the names in it and of their sizes and times; it does not
// say which name changed, so every change may be the file's.
class FolderWatch final : public FileWatch {
 public:
  explicit FolderWatch(std::string folder) : folder_(win32::widen(folder)) {}
  ~FolderWatch() override { stop(); }

  // Watches the folder at its path now; the folder watched is the one found
  // at the path before and after.
  bool arm() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      auto before = folderIdentity();
      notification_ = ::FindFirstChangeNotificationW(folder_.c_str(), FALSE, kChanges);
      if (notification_ == INVALID_HANDLE_VALUE) return false;
      watched_ = folderIdentity();
      if (before == watched_) return true;
      stop();
    }
    return notification_ != INVALID_HANDLE_VALUE;
  }

  HANDLE notification() const { return notification_; }

  bool changed() override {
    if (notification_ == INVALID_HANDLE_VALUE) {
      arm();
      return true;
    }
    // A folder above replaced or moved sends no report here: the path then
    // leads to another folder than the one watched.
    if (folderIdentity() != watched_) {
      stop();
      arm();
      return true;
    }
    DWORD waited = ::WaitForSingleObject(notification_, 0);
    if (waited == WAIT_TIMEOUT) return false;
    // Signalled, or the folder went away: either may hide a change.
    if (waited != WAIT_OBJECT_0 || ::FindNextChangeNotification(notification_) == 0) {
      stop();
      arm();
    }
    return true;
  }

 private:
  void stop() {
    if (notification_ != INVALID_HANDLE_VALUE) ::FindCloseChangeNotification(notification_);
    notification_ = INVALID_HANDLE_VALUE;
  }

  // The volume and file index of the folder at the path, or nothing.
  std::optional<win32::FileIdentity> folderIdentity() const {
    Handle folder = win32::openForFacts(folder_);
    return folder.valid() ? win32::identityOf(folder.get()) : std::nullopt;
  }

  std::wstring folder_;
  HANDLE notification_ = INVALID_HANDLE_VALUE;
  std::optional<win32::FileIdentity> watched_;
};

std::unique_ptr<FolderWatch> openWatch(const std::string& path) {
  auto watch = std::make_unique<FolderWatch>(folderOf(path));
  if (!watch->arm()) return nullptr;
  return watch;
}

// The notification is waited on by the event loop through a handle of its
// own; the watch looks once it is signalled, which sets it waiting again.
class FolderWaiter final : public FileChangeWaiter {
 public:
  FolderWaiter(const boost::asio::any_io_executor& executor, std::unique_ptr<FolderWatch> watch, HANDLE signalled)
      : watch_(std::move(watch)), signalled_(executor, signalled) {}

  boost::asio::awaitable<bool> next() override {
    while (!closed_) {
      boost::system::error_code error;
      co_await signalled_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, error));
      if (closed_ || error) break;
      const HANDLE before = watch_->notification();
      const bool changed = watch_->changed();
      // The watch was set anew on another folder: wait on that one.
      if (watch_->notification() != before && !rewatch()) co_return true;
      if (changed) co_return true;
    }
    co_return false;
  }

  void close() override {
    closed_ = true;
    boost::system::error_code ignored;
    signalled_.close(ignored);
  }

 private:
  bool rewatch() {
    HANDLE copy = nullptr;
    if (watch_->notification() == INVALID_HANDLE_VALUE ||
        ::DuplicateHandle(::GetCurrentProcess(), watch_->notification(), ::GetCurrentProcess(), &copy, 0, FALSE,
                          DUPLICATE_SAME_ACCESS) == 0) {
      return false;
    }
    boost::system::error_code error;
    signalled_.close(error);
    signalled_.assign(copy, error);
    return !error;
  }

  std::unique_ptr<FolderWatch> watch_;
  boost::asio::windows::object_handle signalled_;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<FileWatch> FileWatch::open(const std::string& path) { return openWatch(path); }

std::shared_ptr<FileChangeWaiter> FileChangeWaiter::open(const boost::asio::any_io_executor& executor,
                                                         const std::string& path) {
  auto watch = openWatch(path);
  if (!watch) return nullptr;
  HANDLE copy = nullptr;
  if (::DuplicateHandle(::GetCurrentProcess(), watch->notification(), ::GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS) == 0) {
    return nullptr;
  }
  return std::make_shared<FolderWaiter>(executor, std::move(watch), copy);
}

}  // namespace marrowgate::platform
