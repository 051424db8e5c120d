// Paths as the platform writes them. Paths are UTF-8 texts; joining never
// normalises, so a reader can tell exactly what was given.
#pragma once

#include <string>
#include <string_view>

namespace marrowgate::platform {

// The separator that joinPath puts between two parts.
extern const char kPathSeparator;

bool isPathSeparator(char c);

std::string joinPath(std::string_view a, std::string_view b);
std::string joinPath(std::string_view a, std::string_view b, std::string_view c);

// The folder of a path: everything before its last separator, trailing
// separators ignored; "." for a bare name, the root for a file in the root.
std::string folderOf(std::string_view path);

// Whether two paths name one folder: each made absolute and lexically
// normal, trailing separators aside, letter case as the system's names
// take it.
bool isSameFolder(std::string_view a, std::string_view b);

// A store-relative name with "/" between its parts, in the platform's form.
std::string nativeRelativePath(std::string_view relative);

}  // namespace marrowgate::platform
