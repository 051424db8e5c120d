// What a program file says about itself: its version, description, product
// and company, as a file inspector and --version show them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.h"

namespace marrowgate {

inline constexpr std::string_view kCompanyName = "Dovemarl LLC";
inline constexpr std::string_view kProductName = "Marrowgate";
inline constexpr std::string_view kLegalCopyright = "Copyright 2026 Dovemarl LLC";

// The quiet runner's windowed name is described apart; every other name
// is one of the command-line programs.
constexpr std::string_view programDescription(std::string_view fileName) {
  if (fileName == "marrowgate.exe" || fileName == "marrowgate") return "Marrowgate";  // the window host
  return fileName == "orrin_quietw.exe" || fileName == "orrin_quietw" ? "Marrowgate quiet runner, with no console"
                                                                      : "Marrowgate command-line programs";
}

using ProgramDetailStrings = std::array<std::pair<std::string_view, std::string_view>, 8>;

// The string table of a program's details, in its order.
constexpr ProgramDetailStrings programDetailStrings(std::string_view description, std::string_view fileName,
                                                    std::string_view version) {
  std::string_view internalName = fileName;
  if (internalName.ends_with(".exe")) internalName.remove_suffix(4);
  return {{{"CompanyName", kCompanyName},
           {"FileDescription", description},
           {"FileVersion", version},
           {"InternalName", internalName},
           {"LegalCopyright", kLegalCopyright},
           {"OriginalFilename", fileName},
           {"ProductName", kProductName},
           {"ProductVersion", version}}};
}

struct VersionInfo {
  std::array<std::uint16_t, 4> numbers{};  // major, minor, patch, build
  std::vector<std::pair<std::string, std::string>> strings;
};

// MAJOR.MINOR.PATCH, each at most 65535, and a build number of 0.
Result<std::array<std::uint16_t, 4>> versionNumbers(std::string_view text);

Result<VersionInfo> programVersionInfo(std::string_view description, std::string_view fileName,
                                       std::string_view version);

// What --version prints: the product and version, the description, the
// copyright line.
std::string versionText(std::string_view fileName);

}  // namespace marrowgate
