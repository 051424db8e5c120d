/*
 * Does the file work of an uninstall: removing the programs, deleting the user's data, finding
 * Claude settings that still mention this program, and adding up disk sizes. The parts share no
 * state and can be called separately. Removing programs tolerates files in use and returns the
 * paths left behind, while deleting data stops at the first error. The settings search only reads
 * and reports, so the files it finds stay as they are.
 */
#include "install/uninstall_files.h"

#include <array>
#include <filesystem>

#include <fmt/format.h>

#include "core/base/file_error.h"
#include "install/anything_at.h"
#include "install/program_files.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "util/file_path.h"

namespace marrowgate {

namespace fs = std::filesystem;

namespace {

// Also false when nothing was there, so callers check with anythingAt first.
bool tryRemove(const std::string& path) {
  std::error_code error;
  return fs::remove(util::pathOf(path), error) && !error;
}

}  // namespace

Result<std::vector<std::string>> removePrograms(const std::string& programsFolder,
                                                const std::vector<std::string>& extraFiles) {
  // Kept copies that cannot be deleted are the first entries of the list of leftovers.
  std::vector<std::string> left = deleteKeptCopies(programsFolder);
  for (const auto& name : programFiles()) {
    const std::string path = platform::joinPath(programsFolder, name);
    const std::string old = path + ".old";
    if (anythingAt(old)) tryRemove(old);
    // The program itself is gone, perhaps through an earlier uninstall that renamed it, but its
    // ".old" copy may still be in use.
    if (!anythingAt(path)) {
      if (anythingAt(old)) left.push_back(old);
      continue;
    }
    if (tryRemove(path)) {
      // An old copy still in use is left behind too, and so named.
      if (anythingAt(old)) left.push_back(old);
      continue;
    }
    // The ".old" name is still taken, so the program cannot be moved there and stays under its own
    // name.
    if (anythingAt(old)) {
      left.push_back(path);
      continue;
    }
    std::error_code error;
    // A running program that cannot be deleted can often still be renamed. That frees its name,
    // and the renamed file is reported as left.
    fs::rename(util::pathOf(path), util::pathOf(old), error);
    if (error) return fileFailure("Could not remove the programs", error, path);
    left.push_back(old);
  }
  for (const auto& extra : extraFiles) {
    std::error_code error;
    // Extra files get no such fallback: one that exists and cannot be deleted ends the removal
    // with a failure.
    if (anythingAt(extra)) fs::remove(util::pathOf(extra), error);
    if (error) return fileFailure("Could not remove the programs", error, extra);
  }
  // A folder already gone (an earlier uninstall) is fine.
  std::error_code error;
  // Only an empty folder is removed, so leftovers or files of the user's own keep it in place. The
  // checks run in this order because asking whether a missing folder is empty would set the error.
  if (anythingAt(programsFolder) && fs::is_directory(util::pathOf(programsFolder), error) &&
      fs::is_empty(util::pathOf(programsFolder), error)) {
    fs::remove(util::pathOf(programsFolder), error);
  }
  if (error) return fileFailure("Could not remove the programs", error, programsFolder);
  return left;
}

Result<Done> removeUserData(const StoreLocation& location) {
  std::error_code error;
  // Without a home folder there is nothing to delete, which counts as success.
  if (!fs::is_directory(util::pathOf(location.home()), error)) return Done{};
  const std::string folders[] = {platform::folderOf(location.launchLog()),
                                 location.sessionsFolder(),
                                 StoreLocation::shotsFolderOf(location.boardFile()),
                                 StoreLocation::imagesFolderOf(location.boardFile()),
                                 location.updatesFolder(),
                                 location.wakeFolder()};
  for (const auto& folder : folders) {
    // A folder that does not exist is no error for remove_all, so data that was never created does
    // not stop the loop.
    fs::remove_all(util::pathOf(folder), error);
    if (error) return fileFailure("Could not delete your data", error, folder);
  }
  // The board file may have a name other than "board.json", so its actual name joins the prefixes.
  const std::string boardName = util::textOf(util::pathOf(location.boardFile()).filename());
  // The lock, temporary and rotated companions of these files go too.
  const std::array<std::string, 7> prefixes = {"board.json", "marrowgate.log", "update.log", "settings.json",
                                               "window.txt", "dock.txt",       boardName};
  for (fs::directory_iterator entry(util::pathOf(location.home()), error); !error && entry != fs::directory_iterator();
       entry.increment(error)) {
    std::error_code ignored;
    // Looks only at files directly in the home folder. The first test follows links, so the second
    // is needed to leave linked files alone.
    if (!entry->is_regular_file(ignored) || entry->is_symlink(ignored)) continue;
    const std::string name = util::textOf(entry->path().filename());
    bool ours = false;
    // A prefix is enough: "update.log.1" goes with "update.log", while "my-update.log" stays.
    for (const auto& prefix : prefixes) ours = ours || name.starts_with(prefix);
    if (!ours) continue;
    fs::remove(entry->path(), error);
    if (error) return fileFailure("Could not delete your data", error, util::textOf(entry->path()));
  }
  if (error) return fileFailure("Could not delete your data", error, location.home());
  return Done{};
}

std::vector<std::string> claudeSettingsNamingMarrowgate(const std::optional<std::string>& userFolder,
                                                        const std::optional<std::string>& configFolder) {
  std::vector<std::string> candidates;
  if (userFolder) {
    candidates.push_back(platform::joinPath(*userFolder, ".claude", "settings.json"));
    candidates.push_back(platform::joinPath(*userFolder, ".claude", "settings.local.json"));
    candidates.push_back(platform::joinPath(*userFolder, ".claude.json"));
  }
  // An empty config folder counts as unset; joining names to it would not give a path in any
  // configured folder.
  if (configFolder && !configFolder->empty()) {
    for (const char* name : {"settings.json", "settings.local.json", ".claude.json"}) {
      candidates.push_back(platform::joinPath(*configFolder, name));
    }
  }
  std::vector<std::string> naming;
  for (const auto& candidate : candidates) {
    std::string text;
    // A file that is missing or cannot be read is passed over, as most candidates need not exist.
    if (platform::readWholeFile(candidate, text)) continue;
    // Searches the raw text instead of parsing it, so settings with broken JSON are found too. One
    // mark is enough, and the break keeps a file from being listed twice.
    for (const char* mark : {"orrin_wake", "orrin_register", "127.0.0.1:47311", "mcp__marrowgate"}) {
      if (text.find(mark) != std::string::npos) {
        naming.push_back(candidate);
        break;
      }
    }
  }
  return naming;
}

std::uint64_t sizeInKilobytes(const std::vector<std::string>& paths) {
  std::uint64_t total = 0;
  for (const auto& path : paths) {
    std::error_code error;
    if (fs::is_regular_file(util::pathOf(path), error)) {
      total += fs::file_size(util::pathOf(path), error);
      continue;
    }
    // A path that is neither a file nor a folder, such as one already deleted, adds nothing.
    if (!fs::is_directory(util::pathOf(path), error)) continue;
    // Linked folders are followed, so their contents count towards the size.
    for (fs::recursive_directory_iterator entry(util::pathOf(path), fs::directory_options::follow_directory_symlink,
                                                error);
         !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
      std::error_code ignored;
      if (entry->is_regular_file(ignored)) total += entry->file_size(ignored);
    }
  }
  // Rounds up: 1 byte and 1024 bytes both give 1, 1025 bytes give 2, and a total of 0 stays 0.
  return (total + 1023) / 1024;
}

}  // namespace marrowgate
