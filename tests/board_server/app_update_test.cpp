// The window's side of an update: the notice on the board for agents, and
// the updater started with what it needs; a start that fails takes the
// notice back.
#include "board_server/app_update.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "core/base/time_format.h"
#include "core/store/board_file.h"
#include "run_loop.h"
#include "temp_folder.h"

namespace marrowgate::board_server {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

// Gives each test a scratch home with one staged release, 0.3.0, and a shell script standing in
// for orrin_update. The script runs beside the test, so its work is seen only through files: the
// arguments it noted and the update log.
class AppUpdateStart : public ::testing::Test {
 protected:
  AppUpdateStart() {
    platform::Environment environment{{"MARROWGATE_HOME", home}};
    location.emplace(StoreLocation::resolve(environment));
    writeFile(home + "/updates/0.3.0/release-files.json", "{}");
    // The updater notes how it was started, and reports.
    writeFile(programs + "/orrin_update", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + asked + ".part\"\nmv \"" + asked +
                                              ".part\" \"" + asked + "\"\necho 'update: done'\n");
    // Without the execute permission the script could not be started as a program.
    fs::permissions(programs + "/orrin_update", fs::perms::owner_all);
  }

  Result<Done> begin(std::string version, std::optional<std::string> checkout = std::nullopt) {
    AppUpdate update{std::move(version), 4242, "/apps/marrowgate", programs, std::move(checkout)};
    // The time passed in is fixed, so the notice's backBy can be worked out exactly.
    return testing::runLoop(beginAppUpdate(*location, update, DateTime::local(Instant(std::chrono::hours(480000)))));
  }
  // Gives nothing both when the board cannot be read and when it holds no notice.
  std::optional<UpdateNotice> notice() const {
    auto board = BoardFile(location->boardFile()).read();
    return board ? board->updating : std::nullopt;
  }

  // Must stay first: the paths below are built from it, and the constructor's body then uses them.
  TempFolder temp;
  std::string home = temp / "home", programs = temp / "programs", asked = temp / "asked";
  std::optional<StoreLocation> location;
};

TEST_F(AppUpdateStart, TellsAgentsAndStartsTheUpdater) {
  ASSERT_TRUE(begin("0.3.0"));
  auto written = notice();
  ASSERT_TRUE(written);
  EXPECT_TRUE(written->id.starts_with("update-"));
  EXPECT_EQ(written->backBy, formatIsoLocal(DateTime::local(Instant(std::chrono::hours(480000))).after(180)));
  // The script writes a .part file and renames it, so once this file exists it holds all the
  // arguments. The wait ends after about two seconds at most.
  for (int i = 0; i < 200 && !fs::exists(asked); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(readFile(asked), "--pid\n4242\n--exe\n/apps/marrowgate\n--release-folder\n" + home +
                                 "/updates/0.3.0\n--notice\n" + written->id + "\n--store\n" + home + "/board.json\n");
  // The script echoes its line after the rename, so the log can still be empty at this point and
  // needs its own wait.
  for (int i = 0; i < 200 && readFile(home + "/update.log").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(readFile(home + "/update.log"), "update: done\n");
}

TEST_F(AppUpdateStart, AnInstallationFromACheckoutIsRebuiltFromIt) {
  // An empty version is accepted because a checkout is given; the updater then gets --checkout in
  // place of --release-folder.
  ASSERT_TRUE(begin("", "/src/marrowgate"));
  auto written = notice();
  ASSERT_TRUE(written);
  for (int i = 0; i < 200 && !fs::exists(asked); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(readFile(asked), "--pid\n4242\n--exe\n/apps/marrowgate\n--checkout\n/src/marrowgate\n--notice\n" +
                                 written->id + "\n--store\n" + home + "/board.json\n");
}

TEST_F(AppUpdateStart, RefusesWhatIsNotStaged_AndTakesTheNoticeBackWhenTheUpdaterCannotStart) {
  // 0.4.0 was never staged, ../0.3.0 would lead out of the updates folder, and an empty version
  // without a checkout names no release.
  for (const char* version : {"0.4.0", "../0.3.0", ""}) {
    auto refused = begin(version);
    ASSERT_FALSE(refused) << version;
    EXPECT_EQ(refused.failure().kind, FailureKind::notFound);
    EXPECT_FALSE(notice());
  }
  // Release 0.3.0 is staged, so this attempt gets past the release check and fails only on the
  // missing program.
  fs::remove(programs + "/orrin_update");
  auto unstarted = begin("0.3.0");
  ASSERT_FALSE(unstarted);
  EXPECT_TRUE(unstarted.failure().message.starts_with("Could not start the updater: ")) << unstarted.failure().message;
  EXPECT_FALSE(notice());
  EXPECT_FALSE(fs::exists(asked));
}

}  // namespace
}  // namespace marrowgate::board_server
