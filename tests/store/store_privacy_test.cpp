/*
 * Checks file modes and ownership around the store on a real file system. The first two tests
 * cover modes: what new folders and files get, and how an existing store is tightened. The last
 * one builds a store in different surroundings and asks refuseSharedStore for its verdict. Where
 * that refuses, the command-line program and the server are started on the same store and must
 * refuse it too.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "background_process.h"
#include "core/store/board_file.h"
#include "core/store/log.h"
#include "core/store/store_privacy.h"
#include "run_loop.h"
#include "temp_folder.h"

namespace marrowgate {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a link would report its own mode and not its target's. The mask keeps the sticky
// and set-id bits as well. A missing path gives 0, which fails the comparisons with 0700 and 0600.
unsigned modeOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// The temporary stream closes at the end of the statement, so the text is on disk before the
// caller changes the mode or reads it.
void writeText(const std::string& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

TEST(StorePrivacy, ANewStoreIsTheUsersAlone) {
  testing::TempFolder folder;
  const std::string home = folder / "home";
  const std::string path = home + "/deep/board.json";
  // Neither home nor deep exists yet, so this write has to create both, and both are checked
  // below.
  ASSERT_TRUE(testing::runLoop(BoardFile(path).apply([](const Board& board) {
                return board.registerSession("s", "p", "n", DateTime::now());
              })).ok());
  Log(home + "/marrowgate.log").info("test", "a line");
  for (const std::string& made : {home, home + "/deep"}) EXPECT_EQ(modeOf(made), 0700u) << made;
  for (const std::string& made : {path, home + "/marrowgate.log"}) EXPECT_EQ(modeOf(made), 0600u) << made;
}

// The modes are set with chmod because those given at creation depend on the umask. Starting from
// 0755 and 0644 makes sure there is something to tighten.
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
  // The session and the image lie one level down, so tightening only the files directly in home
  // would fail.
  for (const std::string& made : {location.boardFile(), location.logFile(), session, image}) {
    writeText(made, "{}");
    ::chmod(made.c_str(), 0644);
  }
  // A link in the store is left as it is, and so is what it points to.
  const std::string outside = folder / "outside.txt";
  writeText(outside, "x");
  ::chmod(outside.c_str(), 0644);
  // chmod follows links, so tightening through this one would turn the outside file's 0644 into
  // 0600.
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

// A store another user could change is refused by every program, as ssh
// refuses such a key: whoever can write there plants cards that run as the
// user. As root, the other user is a real one (nobody); as anyone, a folder
// open to others.
TEST(StorePrivacy, AStoreAnotherUserCouldChangeIsRefused) {
  struct Row {
    std::string_view name;
    std::function<void(const std::string& parent, const std::string& home)> setUp;
    std::string_view unsafe;  // "" when the store is used
    // Giving a folder to another user takes root, so such a row is skipped for anyone else.
    bool asRootOnly = false;
  };
  // The parent matters as well as home: whoever can write to it could rename home away and put
  // another in its place. The sticky bit prevents that, which is why 01777 is accepted and 0777 is
  // not. Write access for the group alone, as in 0770, is already enough to refuse.
  const Row rows[] = {
      {"the user's own home", [](const std::string&, const std::string&) {}, ""},
      {"a home not made yet", [](const std::string&, const std::string& home) { fs::remove(home); }, ""},
      {"a home under a folder open to all but sticky, as /tmp",
       [](const std::string& parent, const std::string&) { ::chmod(parent.c_str(), 01777); }, ""},
      {"a home others may write to", [](const std::string&, const std::string& home) { ::chmod(home.c_str(), 0777); },
       "home can be written by other users"},
      {"a home its group may write to",
       [](const std::string&, const std::string& home) { ::chmod(home.c_str(), 0770); },
       "home can be written by other users"},
      {"a home under a shared folder",
       [](const std::string& parent, const std::string&) { ::chmod(parent.c_str(), 0777); },
       "shared can be written by other users"},
      {"a home of another user",
       [](const std::string&, const std::string& home) { ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0); },
       "home belongs to another user", true},
  };
  for (const Row& row : rows) {
    if (row.asRootOnly && ::geteuid() != 0) continue;
    // A new folder for each row keeps the modes set by one row from affecting the next.
    testing::TempFolder folder;
    const std::string parent = folder / "shared";
    const std::string home = parent + "/home";
    fs::create_directories(home);
    row.setUp(parent, home);
    Result<Done> used = refuseSharedStore(StoreLocation::resolve({{"MARROWGATE_HOME", home}}));
    if (row.unsafe.empty()) {
      EXPECT_TRUE(used.ok()) << row.name << ": " << used.failure().message;
      continue;
    }
    ASSERT_FALSE(used.ok()) << row.name;
    EXPECT_EQ(used.failure().kind, FailureKind::io);
    EXPECT_NE(used.failure().message.find(row.unsafe), std::string::npos) << row.name << ": " << used.failure().message;
    // The message opens with the full path of the store even when the parent is at fault; the
    // reason after it names the folder concerned.
    EXPECT_TRUE(used.failure().message.starts_with("The store " + home + " is not used: ")) << used.failure().message;

    // The programs refuse it before they read or write anything.
    writeText(home + "/board.json",
              R"({"sessions":[],"cards":[{"id":"c","session":"s","kind":"launch","title":"T","command":"x"}]})");
    auto run = [&](const std::string& program, const std::vector<std::string>& arguments) {
      testing::ProcessOptions options;
      options.environment = {{"MARROWGATE_HOME", home}};
      testing::BackgroundProcess process(testing::binPath(program), arguments, options);
      return process.wait().value_or(testing::ProcessOutcome{});
    };
    // The board holds a card by now, so empty output together with exit code 2 shows that list
    // stopped before printing it.
    auto listed = run("orrin", {"list"});
    EXPECT_EQ(listed.exitCode, 2) << row.name;
    EXPECT_EQ(listed.out, "") << row.name;
    EXPECT_NE(listed.err.find(row.unsafe), std::string::npos) << row.name << ": " << listed.err;
    // A server that accepted the store would keep running, so ending with code 2 and the same
    // reason shows it refused at startup.
    auto served = run("orrin_serve", {"--port", "0"});
    EXPECT_EQ(served.exitCode, 2) << row.name;
    EXPECT_NE(served.err.find(row.unsafe), std::string::npos) << row.name << ": " << served.err;
  }
}

}  // namespace
}  // namespace marrowgate
