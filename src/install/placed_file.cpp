/*
 * Copies one file to a target that must still be free, then sets its rights; the first error ends
 * the work.
 */
#include "install/placed_file.h"

#include <filesystem>

#include "platform/files.h"
#include "util/file_path.h"

namespace marrowgate {

std::error_code placeFile(const std::string& source, const std::string& target) {
  std::error_code error;
  std::filesystem::copy_file(util::pathOf(source), util::pathOf(target), std::filesystem::copy_options::none, error);
  if (!error) error = platform::setPlacedFileRights(target);
  return error;
}

}  // namespace marrowgate
