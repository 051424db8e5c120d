#include <gtest/gtest.h>

#include "core/store/store_location.h"

namespace marrowgate {
namespace {

TEST(StoreLocation, HomeFromTheEnvironment) {
  struct Row {
    platform::Environment environment;
    std::string home;
  };
  for (const Row& row : std::vector<Row>{
           {{{"MARROWGATE_HOME", ""}, {"USERPROFILE", "C:\\Users\\ann"}}, "C:\\Users\\ann\\.marrowgate"},
           {{{"HOME", "/home/ann"}}, "/home/ann\\.marrowgate"},  // the separator is always a backslash
           {{{"MARROWGATE_HOME", "D:\\mg"}, {"USERPROFILE", "C:\\Users\\ann"}}, "D:\\mg"},
       }) {
    auto location = StoreLocation::resolve(row.environment);
    EXPECT_EQ(location.home(), row.home);
    EXPECT_EQ(location.boardFile(), row.home + "\\board.json");
    EXPECT_EQ(location.logFile(), row.home + "\\marrowgate.log");
  }
}

TEST(StoreLocation, ExplicitBoardFileMovesOnlyItsOwnFolders) {
  auto location = StoreLocation::resolve({{"USERPROFILE", "C:\\Users\\ann"}}, "D:\\boards\\team.json");
  EXPECT_EQ(location.home(), "C:\\Users\\ann\\.marrowgate");
  EXPECT_EQ(location.logFile(), "C:\\Users\\ann\\.marrowgate\\marrowgate.log");
  EXPECT_EQ(StoreLocation::imagesFolderOf(location.boardFile()), "D:\\boards\\images");
  EXPECT_EQ(StoreLocation::shotsFolderOf(location.boardFile()), "D:\\boards\\shots");
  EXPECT_EQ(StoreLocation::screenshotPathOf("C:\\h\\board.json", "shots/a.png"), "C:\\h\\shots\\a.png");
  // Either separator ends the folder; a drive's root keeps its own.
  EXPECT_EQ(StoreLocation::imagesFolderOf("C:/h/board.json"), "C:/h\\images");
  EXPECT_EQ(StoreLocation::imagesFolderOf("C:\\board.json"), "C:\\\\images");
  EXPECT_EQ(StoreLocation::imagesFolderOf("team.json"), ".\\images");
}

TEST(StoreLocation, DerivedPaths) {
  auto location = StoreLocation::resolve({{"MARROWGATE_HOME", "C:\\m"}});
  EXPECT_EQ(location.binFolder(), "C:\\m\\bin");
  EXPECT_EQ(location.checkoutRecordFile(), "C:\\m\\bin\\checkout.txt");
  EXPECT_EQ(location.settingsFile(), "C:\\m\\settings.json");
  EXPECT_EQ(location.updatesFolder(), "C:\\m\\updates");
  EXPECT_EQ(location.sessionsFolder(), "C:\\m\\sessions");
  EXPECT_EQ(location.launchLog(), "C:\\m\\launches\\x.log");
  EXPECT_EQ(location.wakeFolder(), "C:\\m\\wake");
}

}  // namespace
}  // namespace marrowgate
