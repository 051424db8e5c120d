// An update as Windows runs it: the updater, in this process, installs a
// staged Windows release that the release script made and signed, through
// the release's own installer (the real orrin.exe) in a quiet run, while
// the update gap server holds the board's port; the installer starts the
// new app (a stand-in that notes its start), which outlives that run.
#include "install/updater.h"

#include <filesystem>
#include <string>

#include <windows.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/store/board_file.h"
#include "free_port.h"
#include "run_loop.h"
#include "scratch_profile.h"
#include "system/test_system.h"
#include "temp_folder.h"
#include "util/text.h"

namespace marrowgate {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

std::string releaseFile(std::string_view name) { return std::string(MARROWGATE_RELEASE_DIR) + "/" + std::string(name); }

class WindowsUpdate : public ::testing::Test {
 protected:
  WindowsUpdate() {
    writeFile(places().store.boardFile(),
              R"({"format": "marrowgate/1", "updating": {"id": "u1", "started": "2026-12-17T10:00:00+00:00", )"
              R"("back_by": "2099-12-17T10:05:00+00:00"}})");
    writeFile(app + "\\marrowgate.exe", "the old app");
    fs::create_directories(staged);
    fs::copy(releaseFile("release"), staged, fs::copy_options::recursive);
    options.pid = testing::endedProcessId();
    options.exe = app + "\\marrowgate.exe";
    options.notice = "u1";
    options.releaseFolder = staged;
  }
  InstallPlaces places() const { return InstallPlaces::resolve(environment); }

  UpdateExit update() {
    const InstallPlaces installPlaces = places();
    UpdateHost host = UpdateHost::system(environment, installPlaces.store);
    host.port = port;
    host.publicKey = std::string(util::trim(readFile(releaseFile("public-key.txt"))));
    host.startApp = [this](const std::string& program, const std::string& folder) {
      started.push_back(program + " in " + folder);
      return true;
    };
    UpdateContext context{environment, installPlaces, host,
                          [this](std::string_view text) { lines += "update: " + std::string(text) + "\n"; },
                          [this](std::string_view text) { lines += "  | " + std::string(text) + "\n"; }};
    return testing::runLoop(runUpdate(options, context));
  }

  TempFolder temp;
  testing::ScratchProfile user{temp.path() + "\\home"};
  const std::string& profile = user.home;
  std::string app = user.local + "\\Programs\\Marrowgate", bin = profile + "\\.marrowgate\\bin";
  std::string staged = profile + "\\.marrowgate\\updates\\0.3.0";
  platform::Environment environment = user.environment();
  unsigned short port = testing::freePort();
  UpdateOptions options;
  std::vector<std::string> started;
  std::string lines;
};

TEST_F(WindowsUpdate, InstallsTheStagedReleaseWithItsOwnInstallerWhichStartsTheNewApp) {
  EXPECT_EQ(update(), UpdateExit::done) << lines;
  const std::string head = fmt::format(
      "update: waiting for the app (pid {}) to close\n"
      "update: answering on 127.0.0.1:{} that Marrowgate is updating\n"
      "update: the release matches its signed manifest, and is held\n"
      "update: installing with the release orrin_install\n"
      "  | install: the app into {}\n",
      options.pid, port, app);
  EXPECT_TRUE(lines.starts_with(head)) << lines;
  EXPECT_NE(lines.find("  | install: started " + app + "\\marrowgate.exe\n"), std::string::npos) << lines;
  EXPECT_TRUE(lines.ends_with("  | install: done\nupdate: done\n")) << lines;
  EXPECT_TRUE(started.empty()) << "the release's installer starts the new app";

  // The new app replaced the old one and was started by the installer; it
  // outlived the installer's quiet run.
  EXPECT_EQ(fs::file_size(app + "\\marrowgate.exe"), fs::file_size(releaseFile("release/app/marrowgate.exe")));
  EXPECT_EQ(user.appStart(), "\n");
  EXPECT_TRUE(fs::exists(bin + "\\orrin_wake.exe"));
  EXPECT_FALSE(fs::exists(staged)) << "the staged release is gone once installed";
  // The notice is the new app's to clear; the gap server said so meanwhile.
  auto board = BoardFile(places().store.boardFile()).read();
  ASSERT_TRUE(board.ok());
  ASSERT_TRUE(board->updating.has_value());
  EXPECT_EQ(board->updating->id, "u1");
  EXPECT_NE(readFile(profile + "\\.marrowgate\\marrowgate.log")
                .find(fmt::format("answering on 127.0.0.1:{}: updating", port)),
            std::string::npos);
}

}  // namespace
}  // namespace marrowgate
