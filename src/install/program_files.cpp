/*
 * Installs the program files so that the whole set can be taken back. For each name, the old file
 * is renamed out of the way, an undo step is recorded, and the new file is linked or copied in. An
 * error runs the recorded steps at once; on success they move into the returned object, and the
 * caller chooses between finishing and restoring. Names on disk carry the state between runs:
 * ".old" for the usual set-aside copy and ".keep.N" for one that found that name taken.
 */
#include "install/program_files.h"

#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/file_error.h"
#include "install/anything_at.h"
#include "install/placed_file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "util/file_path.h"
#include "util/text.h"

namespace marrowgate {

namespace fs = std::filesystem;

namespace {

// Sets P aside as "{P}.old", or as the first free "{P}.keep.{N}" when the
// ".old" name cannot be freed; the name it went to, if anything was there.
std::optional<std::string> setAside(const std::string& path, std::error_code& error) {
  const std::string old = path + ".old";
  std::error_code ignored;
  // Fails quietly when the earlier copy is still running; the check below then picks a keep name.
  // With "orrin.old" stuck, "orrin" goes to "orrin.keep.1".
  fs::remove(util::pathOf(old), ignored);
  if (!anythingAt(path)) return std::nullopt;
  const std::string aside = anythingAt(old) ? freeKeepName(path) : old;
  fs::rename(util::pathOf(path), util::pathOf(aside), error);
  // An empty result means either that nothing was there or that the rename failed, so callers must
  // look at the error too.
  if (error) return std::nullopt;
  return aside;
}

// Takes a newly placed program away again: deleted, or kept aside when it
// cannot be deleted.
void removePlaced(const std::string& path, std::error_code& error) {
  if (!anythingAt(path)) return;
  std::error_code removing;
  if (fs::remove(util::pathOf(path), removing) && !removing) return;
  // Windows refuses to delete a running program but lets it be renamed, which frees the path for
  // the old one.
  fs::rename(util::pathOf(path), util::pathOf(freeKeepName(path)), error);
}

// Runs the steps in reverse; the paths that could not be put back.
std::vector<std::string> undo(const std::vector<ProgramsInstall::UndoStep>& steps) {
  std::vector<std::string> failed;
  // A step that fails does not stop the others, so as many programs as possible come back.
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    if (auto path = (*step)()) failed.push_back(*path);
  }
  return failed;
}

}  // namespace

const std::array<std::string, 9>& programFiles() {
  static const std::array<std::string, 9> files = [] {
    std::array<std::string, 9> names;
    // The order matters: beginProgramsInstall takes the first name as the program the others link
    // to, and the last as the windowed one with its own source file.
    const char* stems[] = {"orrin",       "orrin_register", "orrin_quiet",   "orrin_windows", "orrin_update",
                           "orrin_serve", "orrin_wake",     "orrin_install", "orrin_quietw"};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = platform::programFileName(stems[i]);
    return names;
  }();
  return files;
}

std::string freeKeepName(const std::string& path) {
  // Gaps are filled: with ".keep.1" and ".keep.3" present, the result ends in ".keep.2".
  for (unsigned n = 1;; ++n) {
    std::string candidate = fmt::format("{}.keep.{}", path, n);
    if (!anythingAt(candidate)) return candidate;
  }
}

std::vector<std::string> deleteKeptCopies(const std::string& programsFolder) {
  std::vector<std::string> remaining;
  std::error_code error;
  for (fs::directory_iterator entry(util::pathOf(programsFolder), error); !error && entry != fs::directory_iterator();
       entry.increment(error)) {
    std::error_code ignored;
    if (!entry->is_regular_file(ignored)) continue;
    const std::string name = util::asciiLower(util::textOf(entry->path().filename()));
    bool kept = false;
    // Only a program's name followed by ".keep." counts, so unrelated files in the folder are not
    // touched.
    for (const auto& program : programFiles()) kept = kept || name.starts_with(util::asciiLower(program) + ".keep.");
    if (!kept) continue;
    if (!fs::remove(entry->path(), ignored) || ignored) remaining.push_back(util::textOf(entry->path()));
  }
  return remaining;
}

Result<ProgramsInstall> beginProgramsInstall(const std::string& sourceFolder, const std::string& programsFolder) {
  std::vector<ProgramsInstall::UndoStep> steps;
  std::uint64_t bytes = 0;
  std::error_code error;
  std::string failedPath;
  fs::create_directories(util::pathOf(programsFolder), error);
  if (error) failedPath = programsFolder;
  const std::string mainProgram = programFiles().front();
  const std::string windowed = programFiles().back();
  for (const auto& name : programFiles()) {
    if (error) break;
    const std::string path = platform::joinPath(programsFolder, name);
    auto aside = setAside(path, error);
    if (error) {
      failedPath = path;
      break;
    }
    // Recorded before the new file is placed, so that a copy failing halfway is undone as well.
    // The captures are by value because the steps outlive this loop.
    steps.push_back([path, aside]() -> std::optional<std::string> {
      std::error_code undoing;
      removePlaced(path, undoing);
      if (!undoing && aside) fs::rename(util::pathOf(*aside), util::pathOf(path), undoing);
      // Names the place where the old program still lies, or the program's own path when there was
      // no old one.
      if (undoing) return aside.value_or(path);
      return std::nullopt;
    });
    const std::string sourceName = name == windowed ? windowed : mainProgram;
    const std::string placedMain = platform::joinPath(programsFolder, mainProgram);
    // The main program is placed first, so a file at this path is already the new one. A failed
    // link is no error: the code below copies the main program under this name instead.
    if (name != sourceName && anythingAt(placedMain)) {
      std::error_code linking;
      fs::create_hard_link(util::pathOf(placedMain), util::pathOf(path), linking);
      if (!linking) continue;
    }
    const std::string source = platform::joinPath(sourceFolder, sourceName);
    error = placeFile(source, path);
    if (error) {
      failedPath = anythingAt(source) ? path : source;
      break;
    }
    // Reached only for copies. When all links succeed, the total is the size of the main program
    // plus that of the windowed one.
    bytes += fs::file_size(util::pathOf(path), error);
    if (error) failedPath = path;
  }
  if (error) {
    auto notPutBack = undo(steps);
    std::string outcome =
        notPutBack.empty() ? "The old programs were put back."
                           : fmt::format("These old programs could not be put back: {}.", fmt::join(notPutBack, ", "));
    return Failure::io(describeFileError("Could not install the programs", error, failedPath) + " " + outcome);
  }
  // The old programs are still set aside at this point, until finish() deletes them or restore()
  // brings them back.
  return ProgramsInstall(bytes, std::move(steps), programsFolder);
}

// Failures are ignored, as a copy may still be running; a later install tries these names again.
void ProgramsInstall::finish() const {
  for (const auto& name : programFiles()) {
    std::error_code ignored;
    fs::remove(util::pathOf(platform::joinPath(programsFolder_, name) + ".old"), ignored);
  }
  deleteKeptCopies(programsFolder_);
}

// Must not follow finish(): each step would delete the new program first and then find no old copy
// to rename back.
Result<Done> ProgramsInstall::restore() const {
  auto failed = undo(undoSteps_);
  if (!failed.empty()) {
    return Failure::io(fmt::format("Could not put back the old programs: {}.", fmt::join(failed, ", ")));
  }
  return Done{};
}

Result<std::size_t> installPrograms(const std::string& sourceFolder, const std::string& programsFolder) {
  auto install = beginProgramsInstall(sourceFolder, programsFolder);
  if (!install) return install.failure();
  // Gives up the chance to restore; callers with further steps that may fail need
  // beginProgramsInstall instead.
  install->finish();
  return install->count();
}

}  // namespace marrowgate
