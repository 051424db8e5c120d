// Whether anything is at a path: a file, a folder, or a link, which is
// never followed (a link to nothing still occupies the name).
#pragma once

#include <filesystem>
#include <string>

#include "util/file_path.h"

namespace marrowgate {

inline bool anythingAt(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(util::pathOf(path), ignored));
}

}  // namespace marrowgate
