/*
 * Turns a version text into four checked numbers, pairs them with the detail strings for a program
 * file, and composes the text that --version prints. A malformed version stops programVersionInfo
 * before any strings are gathered.
 */
#include "core/release/program_details.h"

#include <regex>

#include <fmt/format.h>

#include "core/release/program_version.h"

namespace marrowgate {

Result<std::array<std::uint16_t, 4>> versionNumbers(std::string_view text) {
  // Five digits at most keep stoul far from overflow, but still let through values such as 70000,
  // which the 65535 check in the loop refuses.
  static const std::regex kPattern("^(\\d{1,5})\\.(\\d{1,5})\\.(\\d{1,5})$");
  std::match_results<std::string_view::const_iterator> match;
  std::array<std::uint16_t, 4> numbers{};
  bool fits = std::regex_match(text.begin(), text.end(), match, kPattern);
  for (int i = 1; fits && i <= 3; ++i) {
    unsigned long number = std::stoul(match[i].str());
    fits = number <= 65535;
    // "0.2.9" gives {0, 2, 9, 0}: the loop fills three places and the fourth keeps its zero. A
    // number too large is cut short here, but the array is then not returned.
    numbers[static_cast<std::size_t>(i - 1)] = static_cast<std::uint16_t>(number);
  }
  if (!fits) return Failure::invalid(fmt::format("{} is not a MAJOR.MINOR.PATCH version.", text));
  return numbers;
}

Result<VersionInfo> programVersionInfo(std::string_view description, std::string_view fileName,
                                       std::string_view version) {
  auto numbers = versionNumbers(version);
  if (!numbers) return numbers.failure();
  VersionInfo info{*numbers, {}};
  for (const auto& [key, value] : programDetailStrings(description, fileName, version)) {
    // Copies the views into owned strings, so the result may outlive the arguments.
    info.strings.emplace_back(key, value);
  }
  return info;
}

// A build from a checkout names the commit it was made from.
#ifdef MARROWGATE_COMMIT
constexpr std::string_view kBuiltCommit = MARROWGATE_COMMIT;
#else
constexpr std::string_view kBuiltCommit;
#endif

std::string versionText(std::string_view fileName) {
  std::string text =
      fmt::format("{} {}\n{}\n{}", kProductName, kProgramVersion, programDescription(fileName), kLegalCopyright);
  // The commit line appears only when the build defined one.
  if (!kBuiltCommit.empty()) text += fmt::format("\nbuilt from commit {}", kBuiltCommit);
  return text;
}

}  // namespace marrowgate
