// Placing the programs over older ones: everything set aside is put back
// when anything fails, and goes once the new programs are all in place.
#include "install/program_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "temp_folder.h"

namespace marrowgate {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

ino_t inodeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

class ProgramsFolder : public ::testing::Test {
 protected:
  ProgramsFolder() {
    writeFile(source + "/orrin", "#!new programs");
    writeFile(source + "/orrin_quietw", "#!new quiet");
    fs::permissions(source + "/orrin", fs::perms::owner_all);
    writeFile(source + "/orrin_update", "never copied: made from orrin");
  }
  void installOld() {
    for (const auto& name : programFiles()) writeFile(bin + "/" + name, "old " + name);
  }
  std::vector<std::string> leftBeside() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(bin)) {
      std::string name = entry.path().filename();
      if (name.find('.') != std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempFolder temp;
  std::string source = temp / "release/bin";
  std::string bin = temp / "home/bin";
};

TEST_F(ProgramsFolder, PlacesTheNineNamesAsOneProgramAndTheWindowedCopy) {
  EXPECT_EQ(programFiles().front(), "orrin");
  EXPECT_EQ(programFiles().back(), "orrin_quietw");
  auto install = beginProgramsInstall(source, bin);
  ASSERT_TRUE(install) << install.failure().message;
  EXPECT_EQ(install->count(), 9u);
  EXPECT_EQ(install->bytes(), std::string("#!new programs").size() + std::string("#!new quiet").size());
  for (const auto& name : programFiles()) {
    if (name == "orrin_quietw") continue;
    EXPECT_EQ(inodeOf(bin + "/" + name), inodeOf(bin + "/orrin")) << name;
  }
  EXPECT_EQ(readFile(bin + "/orrin_update"), "#!new programs");
  EXPECT_EQ(readFile(bin + "/orrin_quietw"), "#!new quiet");
  // Programs are placed runnable, whatever rights their source has.
  EXPECT_EQ(fs::status(bin + "/orrin").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(bin + "/orrin_quietw").permissions(), fs::perms(0755));
  install->finish();
  EXPECT_TRUE(leftBeside().empty());
}

TEST_F(ProgramsFolder, OldProgramsAreSetAsideThenDeletedAndAnAsideNameInUseGivesAKeptCopy) {
  installOld();
  // An earlier install's set-aside copy that cannot be deleted (in use, as
  // a running program is on some systems): the old program is kept instead.
  fs::create_directories(bin + "/orrin_wake.old/busy");
  writeFile(bin + "/orrin_serve.keep.1", "an earlier kept copy, no longer in use");
  auto install = beginProgramsInstall(source, bin);
  ASSERT_TRUE(install) << install.failure().message;
  EXPECT_EQ(readFile(bin + "/orrin.old"), "old orrin");
  EXPECT_EQ(readFile(bin + "/orrin_wake.keep.1"), "old orrin_wake");
  EXPECT_EQ(readFile(bin + "/orrin_wake"), "#!new programs");
  install->finish();
  // What could be deleted is gone; what could not stays for a later install.
  EXPECT_EQ(leftBeside(), std::vector<std::string>{"orrin_wake.old"});
}

TEST_F(ProgramsFolder, AFailurePutsEveryOldProgramBackAndSaysSo) {
  installOld();
  fs::remove(source + "/orrin_quietw");
  auto install = beginProgramsInstall(source, bin);
  ASSERT_FALSE(install);
  EXPECT_EQ(install.failure(), Failure::io("Could not install the programs: No such file or directory (" + source +
                                           "/orrin_quietw). The old programs were put back."));
  for (const auto& name : programFiles()) EXPECT_EQ(readFile(bin + "/" + name), "old " + name) << name;
  EXPECT_TRUE(leftBeside().empty());

  // And after a whole install, restore puts them back too.
  writeFile(source + "/orrin_quietw", "#!new quiet");
  auto again = beginProgramsInstall(source, bin);
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->restore());
  for (const auto& name : programFiles()) EXPECT_EQ(readFile(bin + "/" + name), "old " + name) << name;
  EXPECT_TRUE(leftBeside().empty());
}

TEST_F(ProgramsFolder, InstallProgramsGivesTheCount) {
  auto count = installPrograms(source, bin);
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 9u);
  EXPECT_FALSE(installPrograms(temp / "nothing", bin));
  // The failed install left the programs of the first.
  EXPECT_EQ(readFile(bin + "/orrin_install"), "#!new programs");
}

}  // namespace
}  // namespace marrowgate
