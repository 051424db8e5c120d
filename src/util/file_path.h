// Paths of the standard library from UTF-8 texts and back, whatever the
// system's own encoding of file names: a text read as the system's narrow
// encoding would name another file where that is not UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace marrowgate::util {

std::filesystem::path pathOf(std::string_view utf8);
std::string textOf(const std::filesystem::path& path);

}  // namespace marrowgate::util
