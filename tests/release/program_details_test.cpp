// The details a program file carries: version numbers, the string table,
// and the note in the built programs that a file inspector reads.
#include "core/release/program_details.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>

#include "process_run.h"

namespace marrowgate {
namespace {

// Three parts go in and four numbers come out, the last one 0. The first two cases show the
// bounds: 65535 is the largest 16-bit number, and leading zeros are allowed, so "00001" is 1.
TEST(ProgramDetails, VersionNumbersAndTheStringTable) {
  EXPECT_EQ(*versionNumbers("0.2.9"), (std::array<std::uint16_t, 4>{0, 2, 9, 0}));
  EXPECT_EQ(*versionNumbers("65535.0.00001"), (std::array<std::uint16_t, 4>{65535, 0, 1, 0}));
  for (const char* refused : {"1.2.65536", "1.2", "1.2.3.4", "123456.0.0", "a.b.c", ""}) {
    EXPECT_EQ(versionNumbers(refused).failure(),
              Failure::invalid(std::string(refused) + " is not a MAJOR.MINOR.PATCH version."));
  }
  auto info = programVersionInfo(programDescription("orrin_quietw.exe"), "orrin_quietw.exe", "0.3.1");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->numbers, (std::array<std::uint16_t, 4>{0, 3, 1, 0}));
  // The comparison covers the order of the entries as well as their text. InternalName drops the
  // ".exe" that OriginalFilename keeps.
  EXPECT_EQ(info->strings, (std::vector<std::pair<std::string, std::string>>{
                               {"CompanyName", "Dovemarl LLC"},
                               {"FileDescription", "Marrowgate quiet runner, with no console"},
                               {"FileVersion", "0.3.1"},
                               {"InternalName", "orrin_quietw"},
                               {"LegalCopyright", "Copyright 2026 Dovemarl LLC"},
                               {"OriginalFilename", "orrin_quietw.exe"},
                               {"ProductName", "Marrowgate"},
                               {"ProductVersion", "0.3.1"}}));
  // The window host is the product itself.
  EXPECT_EQ(programDescription("marrowgate"), "Marrowgate");
  EXPECT_EQ(programDescription("marrowgate.exe"), "Marrowgate");
}

// Looks into the built program itself, so it needs readelf and a finished build in
// MARROWGATE_BIN_DIR.
TEST(ProgramDetails, TheBuiltProgramsCarryTheirDetailsWhereReadelfAndVersionShowThem) {
  const std::string orrin = std::string(MARROWGATE_BIN_DIR) + "/orrin";
  auto dump = testing::runProcess("/usr/bin/readelf", {"-p", ".note.marrowgate", orrin});
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  // The expected strings come from the function tested above, so this checks that the build put
  // them into the program. The version is written out here and below, and has to change along with
  // the program's.
  auto info = *programVersionInfo(programDescription("orrin"), "orrin", "0.2.9");
  for (const auto& [key, value] : info.strings) {
    // The two leading spaces and the newline tie the match to a whole entry, so a longer value
    // with the same beginning does not pass.
    EXPECT_NE(dump.out.find("  " + key + "=" + value + "\n"), std::string::npos) << key << "\n" << dump.out;
  }
  auto notes = testing::runProcess("/usr/bin/readelf", {"-n", orrin});
  // Here readelf parses the section as an ELF note: the owner's name, the size of its data in
  // eight hex digits, then its type.
  EXPECT_TRUE(std::regex_search(notes.out, std::regex("  Marrowgate +0x[0-9a-f]{8}\tNT_VERSION"))) << notes.out;
  EXPECT_EQ(notes.err, "");  // no complaint about the note's layout

  auto version = testing::runProcess(orrin, {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "Marrowgate 0.2.9\nMarrowgate command-line programs\nCopyright 2026 Dovemarl LLC\n");

  // The quiet runner's windowed name is the very same program here.
  struct stat program {
  }, windowed{};
  ASSERT_EQ(::stat(orrin.c_str(), &program), 0);
  ASSERT_EQ(::stat((std::string(MARROWGATE_BIN_DIR) + "/orrin_quietw").c_str(), &windowed), 0);
  // stat follows symbolic links, so equal inode numbers hold for a symbolic link as well as for a
  // hard one. A separate copy would fail.
  EXPECT_EQ(program.st_ino, windowed.st_ino);
}

}  // namespace
}  // namespace marrowgate
