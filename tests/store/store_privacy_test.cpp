#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <fstream>

#include "core/store/board_file.h"
#include "core/store/log.h"
#include "core/store/store_privacy.h"
#include "run_loop.h"
#include "temp_folder.h"

namespace marrowgate {
namespace {

namespace fs = std::filesystem;

unsigned modeOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

void writeText(const std::string& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

TEST(StorePrivacy, ANewStoreIsTheUsersAlone) {
  testing::TempFolder folder;
  const std::string home = folder / "home";
  const std::string path = home + "/deep/board.json";
  ASSERT_TRUE(testing::runLoop(BoardFile(path).apply([](const Board& board) {
                return board.registerSession("s", "p", "n", DateTime::now());
              })).ok());
  Log(home + "/marrowgate.log").info("test", "a line");
  for (const std::string& made : {home, home + "/deep"}) EXPECT_EQ(modeOf(made), 0700u) << made;
  for (const std::string& made : {path, home + "/marrowgate.log"}) EXPECT_EQ(modeOf(made), 0600u) << made;
}

TEST(StorePrivacy, AnOlderStoreIsTightened) {
  testing::TempFolder folder;
  const std::string home = folder / "home";
  auto location = StoreLocation::resolve({{"MARROWGATE_HOME", home}});
  for (const std::string& made :
       {home, location.sessionsFolder(), StoreLocation::imagesFolderOf(location.boardFile())}) {
    fs::create_directories(made);
    ::chmod(made.c_str(), 0755);
  }
  const std::string session = location.sessionsFolder() + "/s.json";
  const std::string image = StoreLocation::imagesFolderOf(location.boardFile()) + "/a.png";
  for (const std::string& made : {location.boardFile(), location.logFile(), session, image}) {
    writeText(made, "{}");
    ::chmod(made.c_str(), 0644);
  }
  // A link in the store is left as it is, and so is what it points to.
  const std::string outside = folder / "outside.txt";
  writeText(outside, "x");
  ::chmod(outside.c_str(), 0644);
  fs::create_symlink(outside, location.sessionsFolder() + "/link");

  restrictStoreToUser(location);
  for (const std::string& made :
       {home, location.sessionsFolder(), StoreLocation::imagesFolderOf(location.boardFile())}) {
    EXPECT_EQ(modeOf(made), 0700u) << made;
  }
  for (const std::string& made : {location.boardFile(), location.logFile(), session, image}) {
    EXPECT_EQ(modeOf(made), 0600u) << made;
  }
  EXPECT_EQ(modeOf(outside), 0644u);
}

}  // namespace
}  // namespace marrowgate
