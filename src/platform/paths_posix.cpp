#include "platform/paths.h"

#include <algorithm>
#include <filesystem>

namespace marrowgate::platform {

const char kPathSeparator = '/';

bool isPathSeparator(char c) { return c == '/'; }

// For "/a//b/", end drops the last slash, cut stops after the double one, and folderEnd backs over
// both, giving "/a".
std::string folderOf(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0 && isPathSeparator(path[end - 1])) --end;
  std::size_t cut = end;
  while (cut > 0 && !isPathSeparator(path[cut - 1])) --cut;
  // With no separator left before the name, "///" gives "/", while "name" and the empty path give
  // ".".
  if (cut == 0) return end == 0 && !path.empty() ? "/" : ".";
  std::size_t folderEnd = cut - 1;
  while (folderEnd > 0 && isPathSeparator(path[folderEnd - 1])) --folderEnd;
  if (folderEnd == 0) return "/";
  return std::string(path.substr(0, folderEnd));
}

std::string nativeRelativePath(std::string_view relative) { return std::string(relative); }

// Links are not resolved: "/a/./b/" equals "/a/b", but a link and its target differ. Relative
// paths count from the current folder.
bool isSameFolder(std::string_view a, std::string_view b) {
  auto normal = [](std::string_view path) {
    std::error_code ignored;
    std::string text = std::filesystem::absolute(std::filesystem::path(path), ignored).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
  };
  return normal(a) == normal(b);
}

}  // namespace marrowgate::platform
