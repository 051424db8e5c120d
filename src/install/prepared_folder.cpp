/*
 * Replaces a folder in two stages that share nothing but names on disk. Both ways of preparing
 * first tidy up what an earlier run left beside the target, then build the copy; the listed one
 * also checks it against the manifest. The swap renames that copy into place, so it needs a
 * successful prepare of the same target before it. The target keeps its contents until the swap,
 * and a failed prepare deletes its own partial copy. The patient variant repeats the whole
 * sequence, not just the step that failed.
 */
#include "install/prepared_folder.h"

#include <filesystem>
#include <set>

#include <fmt/format.h>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/base/file_error.h"
#include "core/release/file_hash.h"
#include "install/anything_at.h"
#include "install/placed_file.h"
#include "install/retry_patiently.h"
#include "platform/paths.h"
#include "util/file_path.h"
#include "util/text.h"

namespace marrowgate {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

void removeTree(const std::string& path) {
  std::error_code ignored;
  fs::remove_all(util::pathOf(path), ignored);
}

// Repairs a swap cut short between its two renames, then clears the names
// beside the target.
std::error_code clearBeside(const std::string& target) {
  std::error_code error;
  // With the target missing, the ".old" folder is the only copy of the installed files. It has to
  // be renamed back before the deletes below, which would otherwise destroy it.
  if (!anythingAt(target) && anythingAt(target + ".old"))
    fs::rename(util::pathOf(target + ".old"), util::pathOf(target), error);
  if (error) return error;
  fs::remove_all(util::pathOf(target + ".new"), error);
  if (!error) fs::remove_all(util::pathOf(target + ".old"), error);
  return error;
}

Failure couldNotReplace(const std::string& target, const std::error_code& error) {
  return fileFailure(fmt::format("Could not replace {}", target), error);
}

// The path of a manifest file in a folder: its segments after skip.
std::string placeOf(const std::string& folder, std::string_view path, std::size_t skip) {
  // With a skip of 4, "app/web/a.js" becomes "web/a.js" under the folder; with 0 the whole path is
  // kept.
  std::string relative(path.substr(skip));
  return platform::joinPath(folder, platform::nativeRelativePath(relative));
}

}  // namespace

// Calls itself for each subfolder. The first error stops the walk at every level and leaves the
// partial copy for the caller to delete.
std::error_code copyFolder(const std::string& source, const std::string& target) {
  std::error_code error;
  fs::create_directories(util::pathOf(target), error);
  if (error) return error;
  for (fs::directory_iterator entry(util::pathOf(source), error); !error && entry != fs::directory_iterator();
       entry.increment(error)) {
    // The status is the entry's own, not that of what a link points to, so a link matches neither
    // branch below and is skipped.
    const auto type = entry->symlink_status(error).type();
    if (error) break;
    const std::string to = platform::joinPath(target, util::textOf(entry->path().filename()));
    if (type == fs::file_type::regular) {
      error = placeFile(util::textOf(entry->path()), to);
    } else if (type == fs::file_type::directory) {
      error = copyFolder(util::textOf(entry->path()), to);
    }
    if (error) break;
  }
  return error;
}

Result<Done> prepareFolder(const std::string& source, const std::string& target) {
  std::error_code ignored;
  // Checked before clearBeside, so a wrong source path leaves everything beside the target as it
  // was.
  if (!fs::is_directory(util::pathOf(source), ignored))
    return Failure::io(fmt::format("There is no folder {} to copy.", source));
  std::error_code error = clearBeside(target);
  if (!error) error = copyFolder(source, target + ".new");
  if (error) {
    removeTree(target + ".new");
    return couldNotReplace(target, error);
  }
  return Done{};
}

Result<Done> prepareListedFolder(const std::string& releaseFolder, const std::string& appFolder,
                                 const ReleaseManifest& manifest) {
  const std::string prepared = appFolder + ".new";
  // Holds the lower-cased full path of each copied file, so that the walk below can compare names
  // without regard to ASCII case.
  std::set<std::string> expected;
  std::error_code error = clearBeside(appFolder);
  std::string failedPath;
  for (const auto& file : manifest.files()) {
    if (error) break;
    if (!file.path.starts_with("app/")) continue;
    const std::string from = placeOf(releaseFolder, file.path, 0);
    const std::string to = placeOf(prepared, file.path, 4);
    expected.insert(util::asciiLower(to));
    fs::create_directories(util::pathOf(to).parent_path(), error);
    if (!error) error = placeFile(from, to);
    // Blames the side that is at fault: the source when it is missing, otherwise the copy being
    // written.
    if (error) failedPath = anythingAt(from) ? to : from;
  }
  // A manifest without app files creates no folder in the loop, and the walk below needs one to
  // open.
  if (!error) fs::create_directories(util::pathOf(prepared), error);
  if (error) {
    removeTree(prepared);
    return fileFailure(fmt::format("Could not replace {}", appFolder), error, failedPath);
  }
  auto refuse = [&](std::string message) {
    removeTree(prepared);
    return Failure::invalid(std::move(message));
  };
  // Walks the finished copy for anything the manifest does not list. Folders pass, but a link or
  // other special entry is refused even under a listed name.
  fs::recursive_directory_iterator entries(util::pathOf(prepared), fs::directory_options::none, error);
  for (; !error && entries != fs::recursive_directory_iterator(); entries.increment(error)) {
    const auto type = entries->symlink_status(error).type();
    if (error) break;
    if (type == fs::file_type::directory) continue;
    if (type != fs::file_type::regular || !expected.contains(util::asciiLower(util::textOf(entries->path())))) {
      return refuse(fmt::format("{} is not in the signed manifest.", util::textOf(entries->path())));
    }
  }
  if (error) {
    removeTree(prepared);
    return couldNotReplace(appFolder, error);
  }
  // App files are hashed where they were copied, so the bytes checked are the ones swapped in.
  // Other listed files are checked in the release folder, as they are not copied here.
  for (const auto& file : manifest.files()) {
    const bool app = file.path.starts_with("app/");
    const std::string path = app ? placeOf(prepared, file.path, 4) : placeOf(releaseFolder, file.path, 0);
    auto digest = sha256OfFile(path);
    std::error_code sizing;
    const auto size = fs::file_size(util::pathOf(path), sizing);
    // An unreadable file, a failed size query, a different digest and a different size all count
    // as a mismatch.
    if (!digest || *digest != file.sha256 || sizing || size != static_cast<std::uintmax_t>(file.size)) {
      return refuse(fmt::format("{} does not match the signed manifest.", file.path));
    }
  }
  return Done{};
}

asio::awaitable<Result<Done>> swapPreparedFolder(std::string target) {
  const std::string old = target + ".old";
  std::error_code error;
  // The old folder has to move away first, because a rename cannot replace a folder that has
  // contents. On a first install there is nothing to move and only the second rename runs.
  if (anythingAt(target)) {
    fs::rename(util::pathOf(target), util::pathOf(old), error);
    if (error) co_return couldNotReplace(target, error);
  }
  fs::rename(util::pathOf(target + ".new"), util::pathOf(target), error);
  if (error) {
    asio::steady_timer pause(co_await asio::this_coro::executor);
    bool movedBack = false;
    // Tries up to five times to move the old folder back, 200 milliseconds apart, so a file held
    // briefly does not leave the target missing.
    for (int attempt = 0; attempt < 5 && !movedBack; ++attempt) {
      std::error_code moving;
      // Nothing was set aside when the target did not exist before, so there is nothing to move
      // back and no leftover to report.
      if (!anythingAt(old)) {
        movedBack = true;
        break;
      }
      fs::rename(util::pathOf(old), util::pathOf(target), moving);
      movedBack = !moving;
      if (movedBack) break;
      pause.expires_after(std::chrono::milliseconds(200));
      co_await pause.async_wait(asio::use_awaitable);
    }
    // Reports the error of the failed swap, not that of moving the old folder back.
    Failure failure = couldNotReplace(target, error);
    if (!movedBack) failure.message += fmt::format(" The old folder is left at {}.", old);
    co_return failure;
  }
  // A failure here is ignored: the new folder is already in place, and the next prepare clears a
  // leftover ".old".
  removeTree(old);
  co_return Done{};
}

void discardPreparedFolder(const std::string& target) { removeTree(target + ".new"); }

asio::awaitable<Result<Done>> replaceFolder(std::string source, std::string target) {
  auto prepared = prepareFolder(source, target);
  if (!prepared) co_return prepared;
  auto swapped = co_await swapPreparedFolder(target);
  if (!swapped) discardPreparedFolder(target);
  co_return swapped;
}

asio::awaitable<Result<Done>> replaceFolderPatiently(std::string source, std::string target, RetryNotice onRetry) {
  std::error_code ignored;
  // A missing source fails with kind io, which retryPatiently would keep retrying until its time
  // ran out, so that case runs once and reports at once.
  if (!fs::is_directory(util::pathOf(source), ignored)) co_return co_await replaceFolder(source, target);
  // The strings are captured by value and passed on as copies, so each try has its own. A new try
  // begins with clearBeside and so copes with what the last one left.
  std::function<asio::awaitable<Result<Done>>()> action = [source, target] { return replaceFolder(source, target); };
  auto retried = retryPatiently<Done>(std::move(action), std::move(onRetry));
  co_return co_await std::move(retried);
}

Result<Done> restoreFolderAside(const std::string& target) {
  // An existing target wins: the ".old" folder is then left alone and the call still succeeds.
  if (anythingAt(target) || !anythingAt(target + ".old")) return Done{};
  std::error_code error;
  fs::rename(util::pathOf(target + ".old"), util::pathOf(target), error);
  if (error) return fileFailure(fmt::format("Could not put back {}", target), error);
  return Done{};
}

}  // namespace marrowgate
