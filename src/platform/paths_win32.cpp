#include "platform/paths.h"

#include <algorithm>
#include <filesystem>

#include "platform/win32_support.h"

namespace marrowgate::platform {

const char kPathSeparator = '\\';

bool isPathSeparator(char c) { return c == '\\' || c == '/'; }

namespace {

// "C:" alone names the drive's current folder: a drive's root keeps its
// separator.
std::string folderText(std::string_view path, std::size_t end) {
  std::string folder(path.substr(0, end));
  if (folder.size() == 2 && folder[1] == ':') folder.push_back(kPathSeparator);
  return folder;
}

}  // namespace

std::string folderOf(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0 && isPathSeparator(path[end - 1])) --end;
  std::size_t cut = end;
  while (cut > 0 && !isPathSeparator(path[cut - 1])) --cut;
  if (cut == 0) return end == 0 && !path.empty() ? std::string(1, path.front()) : ".";
  std::size_t folderEnd = cut - 1;
  while (folderEnd > 0 && isPathSeparator(path[folderEnd - 1])) --folderEnd;
  if (folderEnd == 0) return std::string(1, path.front());
  return folderText(path, folderEnd);
}

std::string nativeRelativePath(std::string_view relative) {
  std::string native(relative);
  std::replace(native.begin(), native.end(), '/', kPathSeparator);
  return native;
}

bool isSameFolder(std::string_view a, std::string_view b) {
  auto normal = [](std::string_view path) {
    std::error_code ignored;
    std::wstring text =
        std::filesystem::absolute(std::filesystem::path(win32::widen(path)), ignored).lexically_normal().wstring();
    while (text.size() > 3 && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
    return text;
  };
  // Windows names files without regard to letter case.
  const std::wstring first = normal(a), second = normal(b);
  return ::CompareStringOrdinal(first.c_str(), static_cast<int>(first.size()), second.c_str(),
                                static_cast<int>(second.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace marrowgate::platform
