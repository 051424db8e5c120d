// Placing the programs over older ones: everything set aside is put back
// when anything fails, and goes once the new programs are all in place.
#include "install/program_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paths.h"
#include "platform/process.h"
#include "system/test_system.h"
#include "temp_folder.h"

namespace marrowgate {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

// A program's file name on this system.
std::string program(std::string_view name) { return platform::programFileName(name); }

class ProgramsFolder : public ::testing::Test {
 protected:
  ProgramsFolder() {
    writeFile(inSource("orrin"), "#!new programs");
    writeFile(inSource("orrin_quietw"), "#!new quiet");
    fs::permissions(inSource("orrin"), fs::perms::owner_all);
    writeFile(inSource("orrin_update"), "never copied: made from orrin");
  }
  std::string inSource(std::string_view name) const { return platform::joinPath(source, program(name)); }
  std::string inBin(std::string_view name) const { return platform::joinPath(bin, program(name)); }
  void installOld() {
    for (const auto& name : programFiles()) writeFile(platform::joinPath(bin, name), "old " + name);
  }
  // What is beside the programs: the names with more than the program's.
  std::vector<std::string> leftBeside() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(bin)) {
      std::string name = entry.path().filename().string();
      if (std::find(programFiles().begin(), programFiles().end(), name) == programFiles().end()) {
        names.push_back(name);
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempFolder temp;
  std::string source = temp / "release/bin";
  std::string bin = temp / "home/bin";
};

TEST_F(ProgramsFolder, PlacesTheNineNamesAsOneProgramAndTheWindowedCopy) {
  EXPECT_EQ(programFiles().front(), program("orrin"));
  EXPECT_EQ(programFiles().back(), program("orrin_quietw"));
  auto install = beginProgramsInstall(source, bin);
  ASSERT_TRUE(install) << install.failure().message;
  EXPECT_EQ(install->count(), 9u);
  EXPECT_EQ(install->bytes(), std::string("#!new programs").size() + std::string("#!new quiet").size());
  for (const auto& name : programFiles()) {
    if (name == program("orrin_quietw")) continue;
    EXPECT_TRUE(fs::equivalent(platform::joinPath(bin, name), inBin("orrin"))) << name;  // one file, nine names
  }
  EXPECT_EQ(readFile(inBin("orrin_update")), "#!new programs");
  EXPECT_EQ(readFile(inBin("orrin_quietw")), "#!new quiet");
  // Programs are placed runnable, whatever rights their source has.
  if (testing::posixSystem()) {
    EXPECT_EQ(fs::status(inBin("orrin")).permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status(inBin("orrin_quietw")).permissions(), fs::perms(0755));
  }
  install->finish();
  EXPECT_TRUE(leftBeside().empty());
}

TEST_F(ProgramsFolder, OldProgramsAreSetAsideThenDeletedAndAnAsideNameInUseGivesAKeptCopy) {
  installOld();
  // An earlier install's set-aside copy that cannot be deleted (in use, as
  // a running program is on some systems): the old program is kept instead.
  fs::create_directories(inBin("orrin_wake") + ".old/busy");
  writeFile(inBin("orrin_serve") + ".keep.1", "an earlier kept copy, no longer in use");
  auto install = beginProgramsInstall(source, bin);
  ASSERT_TRUE(install) << install.failure().message;
  EXPECT_EQ(readFile(inBin("orrin") + ".old"), "old " + program("orrin"));
  EXPECT_EQ(readFile(inBin("orrin_wake") + ".keep.1"), "old " + program("orrin_wake"));
  EXPECT_EQ(readFile(inBin("orrin_wake")), "#!new programs");
  install->finish();
  // What could be deleted is gone; what could not stays for a later install.
  EXPECT_EQ(leftBeside(), std::vector<std::string>{program("orrin_wake") + ".old"});
}

TEST_F(ProgramsFolder, AFailurePutsEveryOldProgramBackAndSaysSo) {
  installOld();
  fs::remove(inSource("orrin_quietw"));
  auto install = beginProgramsInstall(source, bin);
  ASSERT_FALSE(install);
  const std::string missing = std::make_error_code(std::errc::no_such_file_or_directory).message();
  EXPECT_EQ(install.failure(), Failure::io("Could not install the programs: " + missing + " (" +
                                           inSource("orrin_quietw") + "). The old programs were put back."));
  for (const auto& name : programFiles()) EXPECT_EQ(readFile(platform::joinPath(bin, name)), "old " + name) << name;
  EXPECT_TRUE(leftBeside().empty());

  // And after a whole install, restore puts them back too.
  writeFile(inSource("orrin_quietw"), "#!new quiet");
  auto again = beginProgramsInstall(source, bin);
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->restore());
  for (const auto& name : programFiles()) EXPECT_EQ(readFile(platform::joinPath(bin, name)), "old " + name) << name;
  EXPECT_TRUE(leftBeside().empty());
}

TEST_F(ProgramsFolder, InstallProgramsGivesTheCount) {
  auto count = installPrograms(source, bin);
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 9u);
  EXPECT_FALSE(installPrograms(temp / "nothing", bin));
  // The failed install left the programs of the first.
  EXPECT_EQ(readFile(inBin("orrin_install")), "#!new programs");
}

}  // namespace
}  // namespace marrowgate
