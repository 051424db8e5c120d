#include "core/store/board_file.h"

#include <algorithm>
#include <filesystem>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "core/store/atomic_file.h"
#include "core/store/board_text.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace marrowgate {

namespace asio = boost::asio;
namespace fs = std::filesystem;

StoreLock::~StoreLock() {
  if (lockPath_.empty()) return;
  std::error_code ignored;
  fs::remove(lockPath_, ignored);
}

asio::awaitable<Result<StoreLock>> FileBoardStore::lock() const {
  std::error_code ec;
  fs::create_directories(platform::folderOf(path_), ec);
  const std::string lockFile = lockPath();
  const std::string owner = std::to_string(platform::processId());
  const auto deadline = std::chrono::steady_clock::now() + times_.timeout;
  asio::steady_timer pause(co_await asio::this_coro::executor);
  for (;;) {
    if (!platform::createExclusively(lockFile, owner)) co_return StoreLock(lockFile);
    auto stamp = fs::last_write_time(lockFile, ec);
    if (!ec && fs::file_time_type::clock::now() - stamp > times_.staleAfter) {
      // Left by a writer that died: take it over at once.
      fs::remove(lockFile, ec);
      continue;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      co_return Failure::locked("The store is locked: " + lockFile);
    }
    pause.expires_after(times_.retry);
    co_await pause.async_wait(asio::use_awaitable);
  }
}

Result<std::optional<std::string>> FileBoardStore::read() const {
  platform::FileStamp ignored;
  return read(ignored);
}

Result<std::optional<std::string>> FileBoardStore::read(platform::FileStamp& stamp) const {
  std::string text;
  std::error_code error = platform::readWholeFile(path_, text, stamp);
  if (error == std::errc::no_such_file_or_directory) return std::optional<std::string>();
  if (error) return Failure::io(fmt::format("The store could not be read ({}): {}", path_, error.message()));
  return std::optional<std::string>(std::move(text));
}

asio::awaitable<std::error_code> FileBoardStore::write(std::string text) const {
  return replaceFileAtomically(path_, std::move(text));
}

std::optional<fs::file_time_type> FileBoardStore::modified() const {
  std::error_code ec;
  auto stamp = fs::last_write_time(path_, ec);
  if (ec) return std::nullopt;
  return stamp;
}

Result<Board> BoardFile::read() const {
  return view().map([](const SharedBoard& board) { return *board; });
}

Result<SharedBoard> BoardFile::view() const {
  std::size_t ignored = 0;
  return view(ignored);
}

void BoardFile::watchForChanges() const {
  std::error_code ignored;
  fs::create_directories(platform::folderOf(store_.path()), ignored);
  std::lock_guard hold(last_->guard);
  last_->watch = platform::FileWatch::open(store_.path());
}

Result<SharedBoard> BoardFile::view(std::size_t& textSize) const {
  {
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
  const std::function<asio::awaitable<Result<Done>>()> write = [&]() -> asio::awaitable<Result<Done>> {
    std::size_t size = 0;
    Result<SharedBoard> board = view(size);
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
    const std::size_t written = text.size();
    std::error_code error = co_await store_.write(std::move(text));
    if (error) {
      co_return Failure::io(fmt::format("The store could not be written ({}): {}", store_.path(), error.message()));
    }
    // The next read of this process finds the board it just wrote.
    if (auto stamp = platform::stampOf(store_.path())) {
      {
        // The reports of this very write; nobody else writes while the lock
        // is held.
        std::lock_guard hold(last_->guard);
        if (last_->watch) last_->watch->changed();
      }
      remember(*stamp, std::make_shared<const Board>(std::move(*changed)), written);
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
