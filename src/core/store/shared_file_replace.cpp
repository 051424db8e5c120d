/*
 * Replaces a file by writing a temporary one and renaming it into place, and clears away
 * temporaries that dead writers left. The two functions meet in the temporary's name, which
 * carries the writer's process id: the cleanup reads the id back and asks whether that process
 * still runs. The replacement is a coroutine that waits on a timer between renames, so other work
 * on its executor goes on meanwhile.
 */
#include "core/store/shared_file_replace.h"

#include <charconv>
#include <filesystem>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "util/file_path.h"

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
  // For the name board.json, "board.json.4120.tmp" is down to ".4120" here; "board.json.tmp" is
  // down to nothing and is refused.
  if (entry.size() < 2 || entry.front() != '.') return std::nullopt;
  entry.remove_prefix(1);
  int pid = 0;
  auto [end, error] = std::from_chars(entry.data(), entry.data() + entry.size(), pid);
  // The digits must fill the whole middle part, so a file such as "board.json.12a.tmp" is not
  // taken for a temporary and is left alone.
  if (error != std::errc() || end != entry.data() + entry.size() || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

void removeAbandonedTemporaries(const std::string& path) {
  const fs::path target = util::pathOf(path);
  const std::string name = util::textOf(target.filename());
  std::error_code error;
  // A bare file name has no parent path, and its siblings are then in the current folder.
  fs::directory_iterator entries(target.has_parent_path() ? target.parent_path() : fs::path("."), error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    auto pid = writerOf(util::textOf(entries->path().filename()), name);
    // This process's own temporaries are spared too, since one of them may belong to a replacement
    // still under way.
    if (!pid || *pid == platform::processId() || platform::processRuns(*pid)) continue;
    std::error_code ignored;
    fs::remove(entries->path(), ignored);
  }
}

asio::awaitable<std::error_code> replaceSharedFile(std::string path, std::string text, BeforeRename beforeRename) {
  std::error_code error = platform::createFolders(platform::folderOf(path));
  platform::AtomicFile file(path);
  if (!error) error = file.write(text);
  if (!error) {
    asio::steady_timer pause(co_await asio::this_coro::executor);
    for (int attempt = 1;; ++attempt) {
      // Asked again on every try, because what it vouches for, such as a lock still being held,
      // can change during the pauses.
      if (beforeRename) {
        if (std::error_code refused = beforeRename()) {
          error = refused;
          break;
        }
      }
      std::error_code renamed = file.commit();
      if (!renamed) {
        // Forgets the failures of earlier tries, which would otherwise be returned after a rename
        // that worked.
        error.clear();
        break;
      }
      // Renamed, but the folder's flush failed: nothing to try again.
      if (!file.pending()) {
        error = renamed;
        break;
      }
      // Keeps the first failure; later tries do not overwrite it.
      if (!error) error = renamed;
      // Leaves before the pause, so 20 tries hold 19 pauses, about 950 ms of waiting at most
      // besides the renames themselves.
      if (attempt == 20) break;
      pause.expires_after(50ms);
      co_await pause.async_wait(asio::use_awaitable);
    }
  }
  co_return error;
}

}  // namespace marrowgate
