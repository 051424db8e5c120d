#include "core/store/board_file.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include <fmt/format.h>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/board/board_text.h"
#include "core/store/shared_file_replace.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "util/file_path.h"

namespace marrowgate {

namespace asio = boost::asio;
namespace fs = std::filesystem;

StoreLock::~StoreLock() {
  if (lockPath_.empty()) return;
  // A lock that another writer took over as stale is that writer's now.
  if (!file_.isStillAt(lockPath_)) return;
  std::error_code ignored;
  fs::remove(util::pathOf(lockPath_), ignored);
}

bool StoreLock::confirm() const { return file_.isStillAt(lockPath_) && !file_.touch(); }

namespace {

// The process id a lock file names, when it names one.
std::optional<int> holderOf(const std::string& lockFile) {
  std::string text;
  if (platform::readAtMost(lockFile, 20, text) || text.empty() || text.size() > 19) return std::nullopt;
  int pid = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

asio::awaitable<Result<StoreLock>> FileBoardStore::lock() const {
  const std::string lockFile = lockPath();
  const std::string owner = std::to_string(platform::processId());
  const auto deadline = std::chrono::steady_clock::now() + times_.timeout;
  asio::steady_timer pause(co_await asio::this_coro::executor);
  // What keeps the lock from being taken, when it is not another writer.
  std::error_code cause;
  bool tookOverStale = false, anyStale = false;
  for (;;) {
    cause = platform::createFolders(platform::folderOf(path_));
    platform::ExclusiveFile file;
    if (!cause) {
      cause = file.create(lockFile, owner);
      if (!cause) co_return StoreLock(lockFile, std::move(file), anyStale);
    }
    if (cause == std::errc::file_exists || cause == std::errc::resource_unavailable_try_again) {
      // A writer of this system holds the system's lock on its lock file for
      // as long as it writes, so a lock file nobody holds was left by a writer
      // that died, or belongs to a writer that keeps only the file: the
      // first is abandoned at once, the second when it is stale.
      cause.clear();
      platform::ExclusiveFile found;
      std::error_code held = found.holdExisting(lockFile);
      if (held == std::errc::is_a_directory || held == std::errc::not_supported) {
        cause = held;
      } else if (!held && found.isStillAt(lockFile)) {
        std::error_code ec;
        auto stamp = fs::last_write_time(util::pathOf(lockFile), ec);
        std::optional<int> holder = holderOf(lockFile);
        const bool dead = holder && *holder != platform::processId() && !platform::processRuns(*holder);
        const bool stale = !ec && fs::file_time_type::clock::now() - stamp > times_.staleAfter;
        // Removed while held, so that no other writer removes it meanwhile;
        // taken over at once, once per pause.
        if ((dead || stale) && !tookOverStale) {
          if (fs::remove(util::pathOf(lockFile), ec)) {
            tookOverStale = anyStale = true;
            continue;
          }
          if (ec) cause = ec;
        }
      }
    }
    if (std::chrono::steady_clock::now() > deadline) {
      if (cause) {
        co_return Failure::io(fmt::format("The store could not be locked ({}): {}", lockFile, cause.message()));
      }
      co_return Failure::locked("The store is locked: " + lockFile);
    }
    tookOverStale = false;
    pause.expires_after(times_.retry);
    co_await pause.async_wait(asio::use_awaitable);
  }
}

Result<std::optional<std::string>> FileBoardStore::read() const {
  platform::FileStamp ignored;
  return read(ignored);
}

Result<std::optional<std::string>> FileBoardStore::read(platform::FileStamp& stamp, std::string reuse) const {
  std::string text = std::move(reuse);
  // A board is one user's sessions: far below this, which bounds what a
  // broken or hostile file can make a reader hold.
  constexpr std::size_t kLargestBoard = 64 << 20;
  std::error_code error = platform::readWholeFile(path_, text, stamp, kLargestBoard);
  if (error == std::errc::no_such_file_or_directory) return std::optional<std::string>();
  if (error == std::errc::not_supported) {
    return Failure::io(fmt::format("The store could not be read ({}): it is not a regular file", path_));
  }
  if (error == std::errc::file_too_large) {
    return Failure::io(fmt::format("The store could not be read ({}): it is larger than 64 MiB", path_));
  }
  if (error) return Failure::io(fmt::format("The store could not be read ({}): {}", path_, error.message()));
  return std::optional<std::string>(std::move(text));
}

asio::awaitable<Result<Done>> FileBoardStore::write(std::string text, const StoreLock& held) const {
  const auto lost = std::make_error_code(std::errc::owner_dead);
  std::error_code error =
      co_await replaceSharedFile(path_, std::move(text), [&] { return held.confirm() ? std::error_code() : lost; });
  if (error == lost) {
    co_return Failure::locked(fmt::format(
        "The store lock was taken over by another writer while this change was written; nothing was written: {}",
        lockPath()));
  }
  if (error) co_return Failure::io(fmt::format("The store could not be written ({}): {}", path_, error.message()));
  // Only a writer that died inside the lock leaves a temporary behind, so the
  // folder is looked through only after such a lock was taken over.
  if (held.tookOverStale()) removeAbandonedTemporaries(path_);
  co_return Done{};
}

std::optional<platform::FileStamp> FileBoardStore::stamp() const { return platform::stampOf(path_); }

Result<Board> BoardFile::read() const {
  return view().map([](const SharedBoard& board) { return *board; });
}

Result<SharedBoard> BoardFile::view() const {
  std::size_t ignored = 0;
  return view(ignored);
}

void BoardFile::watchForChanges() const {
  platform::createFolders(platform::folderOf(store_.path()));
  std::lock_guard hold(last_->guard);
  last_->watch = platform::FileWatch::open(store_.path());
}

Result<SharedBoard> BoardFile::view(std::size_t& textSize, bool fresh) const {
  if (!fresh) {
    // The reports are taken before the file is read: a change after this
    // look leaves a report for the next one.
    std::lock_guard hold(last_->guard);
    if (last_->watch && last_->board && !last_->watch->changed()) {
      textSize = last_->textSize;
      return last_->board;
    }
    // Whatever is read now replaces it; a missing or broken file leaves
    // nothing to hand out again.
    if (last_->watch) last_->board.reset();
  }
  auto stamp = platform::stampOf(store_.path());
  if (stamp) {
    std::lock_guard hold(last_->guard);
    if (last_->board && last_->stamp == stamp) {
      textSize = last_->textSize;
      return last_->board;
    }
  }
  platform::FileStamp readStamp;
  auto text = store_.read(readStamp);
  if (!text) return text.failure();
  if (!text.value()) return std::make_shared<const Board>();
  textSize = text.value()->size();
  auto board = decodeBoard(**text, store_.path());
  if (!board) return board.failure();
  auto shared = std::make_shared<const Board>(std::move(board).value());
  remember(readStamp, shared, textSize);
  return shared;
}

void BoardFile::remember(const platform::FileStamp& stamp, SharedBoard board, std::size_t textSize) const {
  std::lock_guard hold(last_->guard);
  last_->stamp = stamp;
  last_->board = std::move(board);
  last_->textSize = textSize;
}

struct BoardFile::PendingChange {
  std::function<Result<Board>(const Board&)> change;
  std::optional<Result<Done>> outcome;
  asio::steady_timer* wake = nullptr;  // while its coroutine waits
};

namespace {

// Takes a change out of the queue if its coroutine ends while it waits.
template <class Change>
struct Unqueue {
  std::deque<Change*>& waiting;
  Change* change;
  ~Unqueue() {
    auto found = std::find(waiting.begin(), waiting.end(), change);
    if (found != waiting.end()) waiting.erase(found);
  }
};

}  // namespace

asio::awaitable<Result<Done>> BoardFile::apply(std::function<Result<Board>(const Board&)> change) const {
  PendingChange mine{std::move(change), std::nullopt, nullptr};
  ChangeQueue& queue = *queue_;
  queue.waiting.push_back(&mine);
  Unqueue<PendingChange> unqueue{queue.waiting, &mine};
  if (queue.writing) {
    asio::steady_timer wake(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    mine.wake = &wake;
    boost::system::error_code woken;
    co_await wake.async_wait(asio::redirect_error(asio::use_awaitable, woken));
    mine.wake = nullptr;
    // Written by the writer before, or handed the writer's turn.
    if (mine.outcome) co_return std::move(*mine.outcome);
  }
  queue.writing = true;
  std::vector<PendingChange*> together(queue.waiting.begin(), queue.waiting.end());
  queue.waiting.clear();
  co_await writeTogether(together);
  for (PendingChange* each : together) {
    if (each != &mine && each->wake) each->wake->cancel();
  }
  if (queue.waiting.empty()) {
    queue.writing = false;
  } else if (PendingChange* next = queue.waiting.front(); next->wake) {
    next->wake->cancel();  // the next writer takes every change waiting then
  }
  co_return std::move(*mine.outcome);
}

asio::awaitable<void> BoardFile::writeTogether(const std::vector<PendingChange*>& changes) const {
  const std::function<asio::awaitable<Result<Done>>(const StoreLock&)> write =
      [&](const StoreLock& held) -> asio::awaitable<Result<Done>> {
    std::size_t size = 0;
    // Under the lock the file itself is looked at, never a report of its
    // folder alone: a write must start from the board on the disk.
    Result<SharedBoard> board = view(size, true);
    if (!board) co_return board.failure();
    std::optional<Board> changed;  // the board after the changes so far
    for (PendingChange* each : changes) {
      Result<Board> next = each->change(changed ? *changed : **board);
      if (!next) {
        each->outcome = next.failure();
        continue;
      }
      changed = std::move(next).value();
      each->outcome = Done{};  // once written
    }
    if (!changed) co_return Done{};
    std::string text = encodeBoard(*changed, size);
    size = text.size();
    Result<Done> written = co_await store_.write(std::move(text), held);
    if (!written) co_return written.failure();
    // The next read of this process finds the board it just wrote.
    if (auto stamp = platform::stampOf(store_.path())) {
      {
        // The reports of this very write; nobody else writes while the lock
        // is held.
        std::lock_guard hold(last_->guard);
        if (last_->watch) last_->watch->changed();
      }
      remember(*stamp, std::make_shared<const Board>(std::move(*changed)), size);
    }
    co_return Done{};
  };
  Result<Done> done = co_await store_.locked<Done>(write);
  if (done) co_return;
  // Nothing was written: every change that had not failed on its own fails
  // with the store.
  for (PendingChange* each : changes) {
    if (!each->outcome || each->outcome->ok()) each->outcome = done.failure();
  }
}

}  // namespace marrowgate
