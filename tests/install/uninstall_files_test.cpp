// What an uninstall removes, what it leaves, and what it reports.
#include "install/uninstall_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "install/program_files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "temp_folder.h"

namespace marrowgate {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::writeFile;

// The same bin folder is uninstalled repeatedly with fewer obstacles each time, until the folder
// itself goes and a last call finds nothing at all.
TEST(Uninstall, RemovesTheProgramsAndNamesWhatItCouldNot) {
  TempFolder temp;
  const std::string bin = temp / "bin";
  auto in = [&](std::string_view name) { return platform::joinPath(bin, name); };
  // The old copy of a program, as an install leaves it.
  auto oldCopy = [&](std::string_view program) { return in(platform::programFileName(program)) + ".old"; };
  for (const auto& name : programFiles()) writeFile(in(name), name);
  writeFile(in("checkout.txt"), "extra");
  // An old copy that cannot be deleted (here a folder with something in it).
  fs::create_directories(oldCopy("orrin_serve") + "/busy");
  // There is no .keep.1 beside it, so a search that counts up from 1 and stops at the first gap
  // would miss this copy.
  const std::string kept = in(platform::programFileName("orrin")) + ".keep.2";
  writeFile(kept, "a kept copy");
  // The second argument names further files to delete. nothing.txt never existed, and a file that
  // is already absent must not be reported as left behind. Leftovers do not make the call fail;
  // they are its result.
  auto left = removePrograms(bin, {in("checkout.txt"), in("nothing.txt")});
  ASSERT_TRUE(left) << left.failure().message;
  // orrin_serve itself is deleted, but its old copy stays and is named.
  EXPECT_EQ(*left, std::vector<std::string>{oldCopy("orrin_serve")});
  EXPECT_TRUE(fs::exists(oldCopy("orrin_serve")));
  for (const auto& name : programFiles()) EXPECT_FALSE(fs::exists(in(name))) << name;
  EXPECT_FALSE(fs::exists(in("checkout.txt")));
  EXPECT_FALSE(fs::exists(kept));

  fs::remove_all(oldCopy("orrin_serve"));
  // The programs are already gone by now, so this old copy has to be found from the program's
  // name, without the program beside it.
  fs::create_directories(oldCopy("orrin_wake") + "/busy");
  left = removePrograms(bin, {});
  ASSERT_TRUE(left);
  EXPECT_EQ(*left, std::vector<std::string>{oldCopy("orrin_wake")});

  fs::remove_all(oldCopy("orrin_wake"));
  EXPECT_TRUE(removePrograms(bin, {}));
  EXPECT_FALSE(fs::exists(bin));  // empty, so gone
  // Again, as a second uninstall does: nothing to remove.
  auto again = removePrograms(bin, {in("checkout.txt")});
  // A missing bin folder counts as success with nothing left, which makes repeating an uninstall
  // harmless.
  ASSERT_TRUE(again) << again.failure().message;
  EXPECT_TRUE(again->empty());
}

TEST(Uninstall, RemovesTheUsersDataAndLeavesTheRest) {
  TempFolder temp;
  const std::string home = temp / "home";
  platform::Environment environment{{"MARROWGATE_HOME", home}};
  auto location = StoreLocation::resolve(environment);
  // Three of these files must survive: bin/orrin, notes.txt and mine/board.json. The last shares
  // its name with the store's board, so removal has to go by the place under the home folder and
  // not by file name alone.
  for (const char* file : {"board.json", "board.json.lock", "board.json.123.tmp", "marrowgate.log", "marrowgate.log.1",
                           "settings.json", "sessions/a.json", "shots/a.png", "images/b.png", "launches/c.log",
                           "updates/0.3.0/release-files.json", "wake/d", "bin/orrin", "notes.txt", "mine/board.json"}) {
    writeFile(home + "/" + file, "x");
  }
  ASSERT_TRUE(removeUserData(location));
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    // Only regular files are collected, so empty folders left behind would not show here.
    // generic_string gives forward slashes on any system, as the expected list has them.
    if (entry.is_regular_file()) left.push_back(fs::relative(entry.path(), home).generic_string());
  }
  // Directory iteration has no fixed order, so the names are sorted before comparing.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"bin/orrin", "mine/board.json", "notes.txt"}));
  // A home folder that was never created is not an error.
  EXPECT_TRUE(removeUserData(StoreLocation::resolve(platform::Environment{{"MARROWGATE_HOME", temp / "none"}})));
}

TEST(Uninstall, FindsClaudeSettingsThatStillNameTheSystemAndSizesFiles) {
  TempFolder temp;
  const std::string user = temp / "user", config = temp / "config";
  // Each file that should be found mentions the system differently: a hook command ending in
  // orrin_wake, a server named marrowgate, and a permission for mcp__marrowgate.
  // settings.local.json mentions none of them and must stay out of the list.
  writeFile(user + "/.claude/settings.json", R"({"hooks": {"Stop": [{"command": "/x/orrin_wake"}]}})");
  writeFile(user + "/.claude/settings.local.json", R"({"permissions": {}})");
  writeFile(user + "/.claude.json", R"({"mcpServers": {"marrowgate": {"url": "http://127.0.0.1:47311/mcp"}}})");
  writeFile(config + "/settings.json", R"({"permissions": {"allow": ["mcp__marrowgate"]}})");
  // The order is part of the result: the user's files first, then the one in the config folder.
  EXPECT_EQ(claudeSettingsNamingMarrowgate(user, config),
            (std::vector<std::string>{platform::joinPath(user, ".claude", "settings.json"),
                                      platform::joinPath(user, ".claude.json"),
                                      platform::joinPath(config, "settings.json")}));
  EXPECT_EQ(claudeSettingsNamingMarrowgate(std::nullopt, std::string()), std::vector<std::string>{});

  writeFile(temp / "one", "x");
  writeFile(temp / "folder/a", std::string(1024, 'a'));
  writeFile(temp / "folder/deeper/b", "b");
  // Sizes round up to whole kilobytes, so a single byte counts as 1, while a missing path adds 0.
  EXPECT_EQ(sizeInKilobytes({temp / "one"}), 1u);
  EXPECT_EQ(sizeInKilobytes({temp / "missing"}), 0u);
  // Folders are summed with their subfolders, and rounding comes after the sum: 1 + 1024 + 1 =
  // 1026 bytes gives 2, where rounding file by file would give 3.
  EXPECT_EQ(sizeInKilobytes({temp / "one", temp / "folder"}), 2u);  // 1026 bytes
}

}  // namespace
}  // namespace marrowgate
