/*
 * Converts paths through char8_t, which std::filesystem reads as UTF-8 on every system.
 */
#include "util/file_path.h"

namespace marrowgate::util {

std::filesystem::path pathOf(std::string_view utf8) {
  return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string textOf(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  // A u8string does not convert to std::string, so its bytes are copied.
  return std::string(text.begin(), text.end());
}

}  // namespace marrowgate::util
