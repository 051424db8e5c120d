// A program's file details written after its build, as a build from a
// checkout gives them: the version resource through the system's resource
// functions, the program run again, and the quiet runner's windowed copy.
#include "install/program_file_details.h"

#include <filesystem>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "run_loop.h"
#include "temp_folder.h"

namespace marrowgate {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Checks a program's file details from two sides: detail looks a key up in what
// readVersionResource parsed, and systemsDetail asks Windows' own version functions about the
// file. The test describes a copy of orrin.exe, makes the windowed copy from that described file
// and then describes the copy too, so the steps depend on their order. Both helpers answer
// "(none)" for a missing detail, which a failed comparison then shows as text.
std::string detail(const VersionInfo& info, std::string_view key) {
  for (const auto& [name, value] : info.strings) {
    if (name == key) return value;
  }
  return "(none)";
}

std::wstring systemsDetail(const std::string& path, const wchar_t* name) {
  const std::wstring file(path.begin(), path.end());
  DWORD ignored = 0;
  std::vector<char> details(::GetFileVersionInfoSizeW(file.c_str(), &ignored));
  // A size of zero means no version resource could be found; the vector is then empty and the
  // second call is skipped.
  if (details.empty() ||
      ::GetFileVersionInfoW(file.c_str(), 0, static_cast<DWORD>(details.size()), details.data()) == 0) {
    return L"(none)";
  }
  void* value = nullptr;
  UINT length = 0;
  // Strings are filed by language and code page: 0409 is US English and 04B0 is 1200, Unicode.
  // Details under another pair are not found here.
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (::VerQueryValueW(details.data(), key.c_str(), &value, &length) == 0 || length == 0) return L"(none)";
  // The length counts the terminating zero, so "0.3.1" is reported as 6 and gives 5 characters.
  // The check for zero above keeps the subtraction from wrapping.
  return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

TEST(ProgramFileDetails, TheProgramAndItsWindowedCopyGetTheirOwnDetailsAndStillRun) {
  TempFolder folder;
  const std::string orrin = folder.path() + "\\orrin.exe", windowed = folder.path() + "\\orrin_quietw.exe";
  fs::copy_file(std::string(MARROWGATE_RELEASE_DIR) + "/release/bin/orrin.exe", orrin);

  auto described = testing::runLoop(describeProgram(orrin, "0.3.1"));
  ASSERT_TRUE(described) << described.failure().message;
  auto details = readVersionResource(orrin);
  ASSERT_TRUE(details) << details.failure().message;
  EXPECT_EQ(details->numbers, (std::array<std::uint16_t, 4>{0, 3, 1, 0}));
  EXPECT_EQ(detail(*details, "FileDescription"), "Marrowgate command-line programs");
  EXPECT_EQ(detail(*details, "FileVersion"), "0.3.1");

  // The source already has its own details by now, so describing the copy must end with the quiet
  // runner's description in their place.
  ASSERT_TRUE(copyWithSubsystem(orrin, windowed));
  described = testing::runLoop(describeProgram(windowed, "0.3.1"));
  ASSERT_TRUE(described) << described.failure().message;
  details = readVersionResource(windowed);
  ASSERT_TRUE(details) << details.failure().message;
  EXPECT_EQ(detail(*details, "FileDescription"), "Marrowgate quiet runner, with no console");
  EXPECT_EQ(detail(*details, "OriginalFilename"), "orrin_quietw.exe");
  // As a file inspector reads them, through the system's own reading.
  EXPECT_EQ(systemsDetail(windowed, L"FileDescription"), L"Marrowgate quiet runner, with no console");
  EXPECT_EQ(systemsDetail(windowed, L"ProductVersion"), L"0.3.1");

  // A program of no details, and one that is no program.
  const std::string bare = folder.path() + "\\marrowgate.exe";
  fs::copy_file(std::string(MARROWGATE_RELEASE_DIR) + "/release/app/marrowgate.exe", bare);
  EXPECT_EQ(readVersionResource(bare).failure(), Failure::notFound(bare + " has no file details."));
  testing::writeFile(folder.path() + "\\notes.txt", "MZ but no more");
  // The text does begin with MZ, so those two letters alone must not pass for a header, and a
  // refused copy must leave no file behind.
  EXPECT_EQ(copyWithSubsystem(folder.path() + "\\notes.txt", folder.path() + "\\copy.exe").failure(),
            Failure::invalid("Not a Windows program: no MZ header."));
  EXPECT_FALSE(fs::exists(folder.path() + "\\copy.exe"));
}

}  // namespace
}  // namespace marrowgate
