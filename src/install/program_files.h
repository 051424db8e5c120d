// Placing the programs in the store's bin folder while other copies of them
// may be running: each old program is set aside under another name first
// and put back if anything fails; what was set aside goes once the new
// programs are all in place.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"

namespace marrowgate {

// The nine program files, in the order they are placed: the eight names of
// the one executable, then the quiet runner's windowed name.
const std::array<std::string, 9>& programFiles();

class ProgramsInstall {
 public:
  // One undo step: puts one program's previous state back; the path that
  // could not be put back, if any.
  using UndoStep = std::function<std::optional<std::string>()>;

  ProgramsInstall(std::uint64_t bytes, std::vector<UndoStep> undoSteps, std::string programsFolder)
      : bytes_(bytes), undoSteps_(std::move(undoSteps)), programsFolder_(std::move(programsFolder)) {}

  std::size_t count() const { return programFiles().size(); }
  // The size of the files copied; hard links add nothing.
  std::uint64_t bytes() const { return bytes_; }

  // Deletes what was set aside and every kept copy no longer in use.
  void finish() const;
  // Puts the old programs back.
  Result<Done> restore() const;

 private:
  std::uint64_t bytes_;
  std::vector<UndoStep> undoSteps_;
  std::string programsFolder_;
};

// Places the programs of the source folder (a release's or a build's bin)
// in the programs folder: orrin copied, its other names hard links to it
// (copies where links cannot be made), orrin_quietw copied.
Result<ProgramsInstall> beginProgramsInstall(const std::string& sourceFolder, const std::string& programsFolder);

// beginProgramsInstall, then finish: the number of programs placed.
Result<std::size_t> installPrograms(const std::string& sourceFolder, const std::string& programsFolder);

// The first free "{path}.keep.{N}", N from 1 up.
std::string freeKeepName(const std::string& path);

// Deletes the kept copies in the programs folder that can be deleted; the
// ones that remain.
std::vector<std::string> deleteKeptCopies(const std::string& programsFolder);

}  // namespace marrowgate
