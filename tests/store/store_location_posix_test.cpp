/*
 * Checks how StoreLocation and InstallPlaces turn a set of environment variables, and for the
 * store also an optional board file, into POSIX paths. The variables are handed to resolve as
 * literals, so what the test process itself has set plays no part; the home row with no variables
 * at all leans on the current folder instead. Paths are compared as plain text, so a doubled or
 * missing separator fails.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/store/store_location.h"

namespace marrowgate {
namespace {

TEST(StoreLocation, HomeFromTheEnvironment) {
  struct Row {
    platform::Environment environment;
    std::string home;
  };
  std::string cwd = std::filesystem::current_path().string();
  // The rows follow the order of preference. MARROWGATE_HOME is the home itself, while
  // USERPROFILE, then HOME, then the current folder get "/.marrowgate" added. An empty value
  // counts as unset: in the second row the empty MARROWGATE_HOME is passed over and USERPROFILE
  // wins over HOME.
  for (const Row& row : std::vector<Row>{
           {{{"MARROWGATE_HOME", "/srv/mg"}, {"HOME", "/home/ann"}}, "/srv/mg"},
           {{{"MARROWGATE_HOME", ""}, {"USERPROFILE", "/home/ann"}, {"HOME", "/home/bob"}}, "/home/ann/.marrowgate"},
           {{{"USERPROFILE", ""}, {"HOME", "/home/bob"}}, "/home/bob/.marrowgate"},
           {{}, cwd + "/.marrowgate"},
       }) {
    auto location = StoreLocation::resolve(row.environment);
    EXPECT_EQ(location.home(), row.home);
    EXPECT_EQ(location.boardFile(), row.home + "/board.json");
    EXPECT_EQ(location.logFile(), row.home + "/marrowgate.log");
  }
}

TEST(StoreLocation, ExplicitBoardFileMovesOnlyItsOwnFolders) {
  // The home and the log still follow HOME; the images and shots folders follow the folder of the
  // board file.
  auto location = StoreLocation::resolve({{"HOME", "/home/ann"}}, "/data/boards/team.json");
  EXPECT_EQ(location.boardFile(), "/data/boards/team.json");
  EXPECT_EQ(location.home(), "/home/ann/.marrowgate");
  EXPECT_EQ(location.logFile(), "/home/ann/.marrowgate/marrowgate.log");
  EXPECT_EQ(StoreLocation::imagesFolderOf(location.boardFile()), "/data/boards/images");
  EXPECT_EQ(StoreLocation::shotsFolderOf(location.boardFile()), "/data/boards/shots");
  EXPECT_EQ(StoreLocation::screenshotPathOf("/h/board.json", "shots/a.png"), "/h/shots/a.png");
  // A bare file name has no folder part, so "." takes its place.
  EXPECT_EQ(StoreLocation::imagesFolderOf("team.json"), "./images");
  EXPECT_EQ(StoreLocation::imagesFolderOf("/team.json"), "//images");  // joined as given, never normalised
  // A relative board file comes back as given, not made absolute.
  EXPECT_EQ(StoreLocation::resolve({}, "rel/b.json").boardFile(), "rel/b.json");
}

TEST(StoreLocation, DerivedPaths) {
  auto location = StoreLocation::resolve({{"MARROWGATE_HOME", "/m"}});
  EXPECT_EQ(location.binFolder(), "/m/bin");
  EXPECT_EQ(location.checkoutRecordFile(), "/m/bin/checkout.txt");
  EXPECT_EQ(location.settingsFile(), "/m/settings.json");
  EXPECT_EQ(location.updatesFolder(), "/m/updates");
  EXPECT_EQ(location.sessionsFolder(), "/m/sessions");
  EXPECT_EQ(location.launchLog(), "/m/launches/x.log");
  EXPECT_EQ(location.wakeFolder(), "/m/wake");
}

TEST(InstallPlaces, TheSystemsOwnPlaces) {
  // Without the XDG variables the base folders are .local/share and .config under HOME. The
  // installer lies in the store's bin folder, the skills in the app's.
  auto places = InstallPlaces::resolve({{"HOME", "/home/ann"}});
  EXPECT_EQ(places.user.appFolder, "/home/ann/.local/share/marrowgate/app");
  EXPECT_EQ(places.user.appProgram, "/home/ann/.local/share/marrowgate/app/marrowgate");
  EXPECT_EQ(places.user.startMenuShortcut, "/home/ann/.local/share/applications/marrowgate.desktop");
  EXPECT_EQ(places.user.startupShortcut, "/home/ann/.config/autostart/marrowgate.desktop");
  EXPECT_EQ(places.installer, "/home/ann/.marrowgate/bin/orrin_install");
  EXPECT_EQ(places.skillsFolder, "/home/ann/.local/share/marrowgate/app/skills");

  // Each XDG variable replaces its whole base folder: /d stands for /home/ann/.local/share and /c
  // for /home/ann/.config.
  auto xdg = InstallPlaces::resolve({{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}});
  EXPECT_EQ(xdg.user.appFolder, "/d/marrowgate/app");
  EXPECT_EQ(xdg.user.startupShortcut, "/c/autostart/marrowgate.desktop");
}

}  // namespace
}  // namespace marrowgate
