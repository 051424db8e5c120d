// The board file shared by every process: tolerant reads, and changes made
// under a lock file and written by atomic replacement.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/board/board.h"
#include "platform/file_watch.h"
#include "platform/files.h"
#include "util/async_mutex.h"

namespace marrowgate {

// Holds the board file's lock; deletes the lock file when it goes away,
// unless another writer took it over meanwhile. The lock file stays open with
// the system's lock on it, so that no writer of this system takes it over
// while the holder lives, and so that the holder can prove that the file at
// the lock's path is still its own against writers that keep only the file.
class StoreLock {
 public:
  StoreLock(std::string lockPath, platform::ExclusiveFile file, bool tookOverStale)
      : lockPath_(std::move(lockPath)), file_(std::move(file)), tookOverStale_(tookOverStale) {}
  StoreLock(StoreLock&& other) noexcept
      : lockPath_(std::exchange(other.lockPath_, {})),
        file_(std::move(other.file_)),
        tookOverStale_(other.tookOverStale_) {}
  StoreLock& operator=(StoreLock&&) = delete;
  ~StoreLock();

  // Whether the lock is still this holder's; if so it counts as fresh again,
  // so that no other writer takes it as stale for a while.
  bool confirm() const;
  // Taken over from a writer that died holding it, which may have left its
  // temporary file behind.
  bool tookOverStale() const { return tookOverStale_; }

 private:
  std::string lockPath_;
  platform::ExclusiveFile file_;
  bool tookOverStale_ = false;
};

struct LockTimes {
  std::chrono::milliseconds timeout{5000};      // how long a writer tries
  std::chrono::milliseconds staleAfter{10000};  // a lock file nobody holds, older than this, is abandoned
  std::chrono::milliseconds retry{50};          // the pause between tries
};

class FileBoardStore {
 public:
  explicit FileBoardStore(std::string path, LockTimes times = {})
      : path_(std::move(path)), times_(times), turns_(std::make_shared<util::AsyncMutex>()) {}

  const std::string& path() const { return path_; }
  std::string lockPath() const { return path_ + ".lock"; }

  // Takes the lock by creating the lock file exclusively and holding the
  // system's lock on it, waiting while another writer holds it; a lock file
  // nobody holds is taken over at once when the writer it names is gone, and
  // otherwise once it is stale. A locked failure after the timeout.
  boost::asio::awaitable<Result<StoreLock>> lock() const;

  // Runs the action while holding the lock; the lock goes when it ends.
  // Changes made through copies of this store in one process take turns
  // first, so they never poll the lock file against each other.
  template <class T>
  boost::asio::awaitable<Result<T>> locked(
      std::function<boost::asio::awaitable<Result<T>>(const StoreLock&)> action) const {
    util::AsyncMutex::Turn turn = co_await turns_->lock();
    Result<StoreLock> held = co_await lock();
    if (!held) co_return held.failure();
    co_return co_await action(held.value());
  }

  // The file's text, or nothing when it does not exist; the stamp is that
  // of the file read.
  Result<std::optional<std::string>> read() const;
  // The text is read into the memory of reuse, for a reader of a large
  // board that reads it again and again.
  Result<std::optional<std::string>> read(platform::FileStamp& stamp, std::string reuse = {}) const;
  // Replaces the file with the text while the lock is still the holder's;
  // a lock taken over meanwhile leaves the file as it was.
  boost::asio::awaitable<Result<Done>> write(std::string text, const StoreLock& held) const;
  // The file's stamp (its identity, size and modification time to the
  // system's finest), or nothing when it does not exist: a change of the
  // file within one second shows too, which a modification time read
  // through the standard library misses on Windows.
  std::optional<platform::FileStamp> stamp() const;

 private:
  std::string path_;
  LockTimes times_;
  std::shared_ptr<util::AsyncMutex> turns_;
};

// A board as read, shared by every reader of the same version of the file.
using SharedBoard = std::shared_ptr<const Board>;

class BoardFile {
 public:
  explicit BoardFile(FileBoardStore store)
      : store_(std::move(store)), last_(std::make_shared<LastRead>()), queue_(std::make_shared<ChangeQueue>()) {}
  explicit BoardFile(std::string path) : BoardFile(FileBoardStore(std::move(path))) {}

  const FileBoardStore& store() const { return store_; }

  // Whether a change of this board file or of a copy of it is waiting or
  // being written.
  bool changing() const { return queue_->writing || !queue_->waiting.empty(); }

  // The board on the disk: the empty board when the file is missing or blank.
  // While the file is the one read last (same identity, size and time), the
  // board decoded then is handed out again without reading the file; copies
  // of this board file share that last read.
  Result<Board> read() const;
  // The same board without a copy of it.
  Result<SharedBoard> view() const;

  // From now on, tells a change of the file from the system's reports of
  // its folder instead of looking at the file's stamp at each read: for a
  // process that reads the board many times, such as the server.
  void watchForChanges() const;

  // One locked read-change-write. A failed change writes nothing. Changes
  // that copies of this board file make while another is being written
  // wait, then go together into the next write: each sees the board the
  // ones before it left, and each fails or succeeds on its own.
  boost::asio::awaitable<Result<Done>> apply(std::function<Result<Board>(const Board&)> change) const;

  template <class T>
  boost::asio::awaitable<Result<T>> update(std::function<Result<std::pair<Board, T>>(const Board&)> change) const {
    std::optional<T> value;
    Result<Done> done = co_await apply([&](const Board& board) -> Result<Board> {
      auto changed = change(board);
      if (!changed) return changed.failure();
      value = std::move(changed.value().second);
      return std::move(changed.value().first);
    });
    if (!done) co_return done.failure();
    co_return std::move(*value);
  }

 private:
  struct LastRead {
    std::mutex guard;
    std::unique_ptr<platform::FileWatch> watch;
    std::optional<platform::FileStamp> stamp;
    SharedBoard board;
    std::size_t textSize = 0;
  };

  struct PendingChange;
  struct ChangeQueue {
    std::deque<PendingChange*> waiting;
    bool writing = false;
  };

  // fresh looks at the file's stamp even while the folder's reports say
  // nothing changed.
  Result<SharedBoard> view(std::size_t& textSize, bool fresh = false) const;
  // Applies the changes in order under one lock and writes the board once.
  boost::asio::awaitable<void> writeTogether(const std::vector<PendingChange*>& changes) const;
  void remember(const platform::FileStamp& stamp, SharedBoard board, std::size_t textSize) const;

  FileBoardStore store_;
  std::shared_ptr<LastRead> last_;
  std::shared_ptr<ChangeQueue> queue_;
};

}  // namespace marrowgate
