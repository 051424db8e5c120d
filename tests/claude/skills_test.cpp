// The shipped skills and their copies in a real skills folder.
#include "claude/skills.h"

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/release/file_hash.h"
#include "platform/paths.h"
#include "platform/texts.h"
#include "process_run.h"
#include "system/test_system.h"
#include "temp_folder.h"

namespace marrowgate::claude {
namespace {

namespace fs = std::filesystem;
using testing::slurp;

// Missing parent folders are made first, and an existing file is replaced whole. Binary mode keeps
// "\n" as one byte on every system, which the byte counts and hashes checked against the marker
// rely on.
void put(const std::string& path, std::string_view text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class Skills : public ::testing::Test {
 protected:
  // The second file lies in a subfolder and has a space in its name, so the tests that write this
  // skill also cover nested folders and a marker line whose path holds a space.
  void SetUp() override {
    put(shipped / "marrowgate/SKILL.md", "# Marrowgate\n");
    put(shipped / "marrowgate/reference/tools one.md", "tools\n");
  }
  // Reads the shipped folder anew at each call. A test that changes a shipped file has to call
  // this again, since a ShippedSkill taken earlier still describes the old content.
  ShippedSkill skill() { return readShippedSkill(shipped.path(), "marrowgate").value(); }
  // With null for the shipped skill there is nothing to compare versions with, so an unchanged
  // copy comes out as owned, not as current or outdated.
  SkillState stateNow() { return inspectSkill(skills.path(), "marrowgate", nullptr).state; }

  testing::TempFolder shipped, skills;
  // As the skills name it in their messages.
  std::string target = platform::joinPath(skills.path(), "marrowgate");
};

TEST_F(Skills, WritesAMissingSkillWithItsMarkerAndThenFindsItCurrent) {
  ShippedSkill shippedSkill = skill();
  ASSERT_EQ(shippedSkill.files.size(), 2u);
  auto written = writeSkill(skills.path(), shippedSkill);
  ASSERT_TRUE(written.ok()) << written.failure().message;
  // The state in the result is the one found before the write: missing here, although the files
  // are in place by now.
  EXPECT_EQ(written->state, SkillState::missing);
  EXPECT_EQ(slurp(target + "/reference/tools one.md"), "tools\n");
  // After the format line the marker has one line per file: hash, size in bytes, path. "#
  // Marrowgate\n" is 13 bytes and "tools\n" is 6. The path comes last, so the space in "tools
  // one.md" does not split a field.
  EXPECT_EQ(slurp(target + "/.marrowgate-skill"),
            fmt::format("marrowgate-skill/1\nfile {} 13 SKILL.md\nfile {} 6 reference/tools one.md\n",
                        sha256Hex("# Marrowgate\n"), sha256Hex("tools\n")));
  EXPECT_EQ(inspectSkill(skills.path(), "marrowgate", &shippedSkill).state, SkillState::current);
  EXPECT_EQ(stateNow(), SkillState::owned);

  auto again = writeSkill(skills.path(), shippedSkill);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->state, SkillState::current);
  // Counts the entries directly in the skills folder. The skill's own folder is the one expected,
  // so a staging folder left beside it would make this 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(skills.path()), {}), 1) << "a temporary folder was left";

  // A copy whose file is named in another letter case is still unchanged.
  fs::rename(target + "/SKILL.md", target + "/skill.md");
  EXPECT_EQ(inspectSkill(skills.path(), "marrowgate", &shippedSkill).state, SkillState::current);
}

TEST_F(Skills, UpdatesAnOutdatedCopyAndLeavesAnEditedOneAlone) {
  ASSERT_TRUE(writeSkill(skills.path(), skill()).ok());
  put(shipped / "marrowgate/SKILL.md", "# Marrowgate, version two\n");
  ShippedSkill newer = skill();
  // The copy still matches its own marker but differs from the newer shipped skill. That is
  // outdated, and it may be replaced because nobody changed it.
  EXPECT_EQ(inspectSkill(skills.path(), "marrowgate", &newer).state, SkillState::outdated);
  auto updated = writeSkill(skills.path(), newer, false);
  ASSERT_TRUE(updated.ok());
  EXPECT_EQ(updated->state, SkillState::outdated);
  EXPECT_EQ(slurp(target + "/SKILL.md"), "# Marrowgate, version two\n");
  EXPECT_EQ(inspectSkill(skills.path(), "marrowgate", &newer).state, SkillState::current);

  // The files named in the marker stay as written; one extra file is enough to make the copy
  // edited. A newer version is shipped as well, to show that edited wins over outdated and stops
  // the update.
  put(target + "/notes.md", "mine\n");
  put(shipped / "marrowgate/SKILL.md", "# Marrowgate, version three\n");
  auto left = writeSkill(skills.path(), skill());
  // Leaving a copy alone is a normal result, not a failure: ok() holds, and the state and
  // leftAloneReason() tell why nothing was written.
  ASSERT_TRUE(left.ok());
  EXPECT_EQ(left->state, SkillState::edited);
  EXPECT_EQ(left->leftAloneReason(),
            "The skill " + target +
                " has changed since Marrowgate wrote it, so it is left alone. Delete it and run orrin connect again "
                "for this version's.");
  EXPECT_EQ(slurp(target + "/SKILL.md"), "# Marrowgate, version two\n");
  // Removal keeps to the same rule as writing. An edited copy stays whole, with the user's
  // notes.md in it.
  auto kept = removeOwnedSkill(skills.path(), "marrowgate");
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->state, SkillState::edited);
  EXPECT_TRUE(fs::exists(target + "/notes.md"));
}

TEST_F(Skills, TellsFoldersThatAreNotOursOrNotReadable) {
  // A folder with a SKILL.md but no marker counts as someone else's, whatever its name.
  put(target + "/SKILL.md", "someone else's\n");
  EXPECT_EQ(stateNow(), SkillState::notOurs);
  auto notOurs = removeOwnedSkill(skills.path(), "marrowgate");
  ASSERT_TRUE(notOurs.ok());
  EXPECT_EQ(notOurs->leftAloneReason(), "The skill " + target + " was not written by Marrowgate, so it is left alone.");
  EXPECT_TRUE(fs::exists(target + "/SKILL.md"));

  // In order: another format version, a hash that is not 64 characters, a negative size, a path
  // that climbs out of the skill, two paths that differ only in letter case, and a marker of 65537
  // bytes, one more than 64 KiB.
  const std::vector<std::string> badMarkers = {
      "marrowgate-skill/2\n",
      "marrowgate-skill/1\nfile abc 13 SKILL.md\n",
      "marrowgate-skill/1\nfile " + std::string(64, 'a') + " -1 SKILL.md\n",
      "marrowgate-skill/1\nfile " + std::string(64, 'a') + " 13 ../SKILL.md\n",
      "marrowgate-skill/1\nfile " + std::string(64, 'a') + " 1 a\nfile " + std::string(64, 'b') + " 1 A\n",
      std::string(65537, 'x'),
  };
  for (const std::string& marker : badMarkers) {
    // SKILL.md from above is still there and the marker is replaced in each round, so a marker
    // that cannot be understood gives unreadable, not notOurs.
    put(target + "/.marrowgate-skill", marker);
    EXPECT_EQ(stateNow(), SkillState::unreadable) << marker.substr(0, 80);
  }
  fs::remove_all(target);
  // A plain file now stands where the skill's folder would be. Writing must not replace it, so its
  // text is checked afterwards.
  put(target, "a file");
  EXPECT_EQ(stateNow(), SkillState::unreadable);
  auto written = writeSkill(skills.path(), skill());
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(written->state, SkillState::unreadable);
  EXPECT_EQ(slurp(target), "a file");

  // A copy with a link in it is no longer ours as written.
  fs::remove(target);
  ASSERT_TRUE(writeSkill(skills.path(), skill()).ok());
  if (testing::posixSystem()) {  // elsewhere a link needs a right of its own
    fs::create_symlink("/etc/hostname", target + "/link");
    EXPECT_EQ(stateNow(), SkillState::edited);
    EXPECT_EQ(removeOwnedSkill(skills.path(), "marrowgate")->state, SkillState::edited);
    fs::remove(target + "/link");
  }
  // With the link gone the folder matches its marker again, so it is deleted. As with writing, the
  // state is the one found before the act.
  EXPECT_EQ(removeOwnedSkill(skills.path(), "marrowgate")->state, SkillState::owned);
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(Skills, RefusesShippedSkillsThatAreNotPlain) {
  // A skill that is read against expectation yields "read", so the comparison fails with a clear
  // text instead of asking a success for its failure.
  auto refusal = [&](std::string_view name) {
    auto read = readShippedSkill(shipped.path(), name);
    return read.ok() ? std::string("read") : read.failure().message;
  };
  auto expect = [&](std::string_view name, std::string_view reason) {
    EXPECT_EQ(refusal(name), fmt::format("The shipped skill {} {}, so it is not used.",
                                         platform::joinPath(shipped.path(), name), reason));
  };
  expect("absent", "is not there");
  if (testing::posixSystem()) {  // elsewhere the name loses its dot, and links need a right
    put(shipped / "dot/SKILL.md", "x");
    put(shipped / "dot/notes.", "x");
    expect("dot", "holds a link or a name that is not plain");
    put(shipped / "linked/SKILL.md", "x");
    fs::create_symlink("/etc/hostname", shipped / "linked/host");
    expect("linked", "holds a link or a name that is not plain");
  }
  // With SKILL.md this makes 66 files. The folder "large" below has 63 + 1 = 64 and is refused for
  // its size, so 64 files do not count as too many.
  for (int i = 0; i < 65; ++i) put(shipped / fmt::format("many/f{}.md", i), "x");
  put(shipped / "many/SKILL.md", "x");
  expect("many", "holds too many files");
  for (int i = 0; i < 63; ++i) put(shipped / fmt::format("large/f{}.md", i), std::string(16644, 'x'));
  // The other files hold 63 * 16644 = 1048572 bytes, so SKILL.md gets 5 and the total is 1048577,
  // one byte over 1 MiB.
  put(shipped / "large/SKILL.md", std::string(1048577 - 63 * 16644, 'x'));
  expect("large", "is larger than 1 MB");
  put(shipped / "nomd/README.md", "x");
  expect("nomd", "has no SKILL.md");
  put(shipped / "marked/SKILL.md", "x");
  // This is the name under which writeSkill puts its own marker, so a shipped file of that name
  // would collide with it.
  put(shipped / "marked/.marrowgate-skill", "x");
  expect("marked", "holds a .marrowgate-skill of its own");

  EXPECT_TRUE(isPlainRelativePath("a/b c/d-e_f.md"));
  // In order: empty, absolute, an empty part in the middle, an empty part at the end, a leading
  // dot, a trailing dot, a part ending in a space, a leading hyphen, and 201 characters.
  for (const std::string& bad :
       std::vector<std::string>{"", "/a", "a//b", "a/", ".hidden", "a/b.", "a /b", "-a", std::string(201, 'a')}) {
    EXPECT_FALSE(isPlainRelativePath(bad)) << bad;
  }
}

TEST_F(Skills, RefreshingUpdatesOnlyCopiesThatAreThere) {
  testing::TempFolder home;
  std::string config = platform::joinPath(home.path(), ".claude");
  // Both the user's folder and the store point into the temporary home, so the refresh finds its
  // .claude folder there and not in the real account.
  platform::Environment environment{{std::string(platform::texts::kUserFolderVariable), home.path()},
                                    {"MARROWGATE_HOME", home / ".marrowgate"}};
  StoreLocation store = StoreLocation::resolve(environment);
  std::string shippedRoot = shipped / "root";
  put(shippedRoot + "/skills/marrowgate/SKILL.md", "v1\n");
  put(shippedRoot + "/skills/orrin/SKILL.md", "orrin v1\n");
  std::vector<std::string> reports;
  auto record = [&](std::string line) { reports.push_back(std::move(line)); };

  // Nothing is installed yet. The refresh must neither report anything nor create the skills
  // folder, since it updates copies and does not install them.
  refreshMarrowgateSkills(shippedRoot, environment, store, record);
  EXPECT_TRUE(reports.empty());
  EXPECT_FALSE(fs::exists(config + "/skills"));

  ASSERT_TRUE(writeSkill(config + "/skills", readShippedSkill(shippedRoot + "/skills", "marrowgate").value()).ok());
  put(config + "/skills/orrin/SKILL.md", "the user's own\n");
  put(shippedRoot + "/skills/marrowgate/SKILL.md", "v2\n");
  refreshMarrowgateSkills(shippedRoot, environment, store, record);
  // The first refresh reported nothing, so these lines come from the second alone. The marrowgate
  // copy was written by writeSkill and is now outdated; the orrin one has no marker and is left as
  // it is.
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "updated the skill marrowgate in " + config,
                         "The skill " + platform::joinPath(config, "skills", "orrin") +
                             " was not written by Marrowgate, so it is left alone.",
                     }));
  EXPECT_EQ(slurp(config + "/skills/marrowgate/SKILL.md"), "v2\n");
  EXPECT_EQ(slurp(config + "/skills/orrin/SKILL.md"), "the user's own\n");
}

}  // namespace
}  // namespace marrowgate::claude
