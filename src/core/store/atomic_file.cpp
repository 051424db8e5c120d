/*
 * Replaces a file by writing the new text to a temporary sibling and renaming that over the path,
 * either with one rename or in a coroutine that retries and pauses without blocking its thread.
 * Both ways create the folder first, since the sibling is written into it. Siblings left by
 * processes that died are found again through the process id in their names.
 */
#include "core/store/atomic_file.h"

#include <charconv>
#include <filesystem>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace marrowgate {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The writer's process id of a temporary sibling's name ({name}.{pid}.tmp).
std::optional<int> writerOf(std::string_view entry, std::string_view name) {
  if (!entry.starts_with(name) || !entry.ends_with(".tmp")) return std::nullopt;
  entry.remove_prefix(name.size());
  entry.remove_suffix(4);
  if (entry.size() < 2 || entry.front() != '.') return std::nullopt;
  entry.remove_prefix(1);
  int pid = 0;
  auto [end, error] = std::from_chars(entry.data(), entry.data() + entry.size(), pid);
  // The number must fill the whole middle part: for board.json, board.json.4312.tmp gives 4312,
  // while board.json.43a.tmp and board.json.0.tmp give nothing and are left alone.
  if (error != std::errc() || end != entry.data() + entry.size() || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

std::error_code replaceFileNow(const std::string& path, std::string_view text) {
  std::error_code error = platform::createFolders(platform::folderOf(path));
  return error ? error : platform::writeFileAtomically(path, text);
}

void removeAbandonedTemporaries(const std::string& path) {
  const fs::path target(path);
  const std::string name = target.filename().string();
  std::error_code error;
  fs::directory_iterator entries(target.has_parent_path() ? target.parent_path() : fs::path("."), error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    auto pid = writerOf(entries->path().filename().string(), name);
    // This process's own id is skipped too, because a replacement of its own may be pausing
    // between tries with its temporary still needed.
    if (!pid || *pid == platform::processId() || platform::processRuns(*pid)) continue;
    std::error_code ignored;
    fs::remove(entries->path(), ignored);
  }
}

asio::awaitable<std::error_code> replaceFileAtomically(std::string path, std::string text, BeforeRename beforeRename) {
  std::string folder = platform::folderOf(path);
  std::error_code error = platform::createFolders(folder);
  platform::AtomicFile file(path);
  if (!error) error = file.write(text);
  if (!error) {
    asio::steady_timer pause(co_await asio::this_coro::executor);
    for (int attempt = 1;; ++attempt) {
      // Asked again on every try, since the answer can change during a pause; a refusal takes the
      // place of an earlier rename error.
      if (beforeRename) {
        if (std::error_code refused = beforeRename()) {
          error = refused;
          break;
        }
      }
      std::error_code renamed = file.commit();
      if (!renamed) {
        // Drops the error kept from an earlier failed try, which would otherwise be returned
        // despite this rename.
        error.clear();
        break;
      }
      if (!error) error = renamed;
      // Leaving before the pause gives 19 pauses for 20 tries, so at least 950 ms pass before the
      // failure is returned.
      if (attempt == 20) break;
      pause.expires_after(50ms);
      co_await pause.async_wait(asio::use_awaitable);
    }
  }
  if (error) co_return error;
  // The rename is done; flushing the folder makes it last through a power cut.
  // File systems that cannot flush a folder keep their renames their own way.
  std::error_code synced = platform::syncFolder(folder);
  if (synced == std::errc::invalid_argument || synced == std::errc::not_supported) synced.clear();
  co_return synced;
}

}  // namespace marrowgate
