/*
 * Checks the Windows side of the same path rules: where the store's home, its files and the
 * installed program lie for given variables, and how platform's path helpers compare and split
 * folders. The variables are passed to resolve as literals, so the account running the tests has
 * no influence. Expected paths are compared as text, which fixes the separators too; isSameFolder
 * is the one check that looks past spelling.
 */
#include <gtest/gtest.h>

#include "core/store/store_location.h"
#include "platform/paths.h"

namespace marrowgate {
namespace {

TEST(StoreLocation, HomeFromTheEnvironment) {
  struct Row {
    platform::Environment environment;
    std::string home;
  };
  // An empty MARROWGATE_HOME counts as unset, so the first row falls through to USERPROFILE. HOME
  // serves when it stands alone, and its own slashes are kept: only the joined part gets a
  // backslash.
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
  // The board lies on another drive than the home, so a folder derived from the wrong one of the
  // two would show at once.
  auto location = StoreLocation::resolve({{"USERPROFILE", "C:\\Users\\ann"}}, "D:\\boards\\team.json");
  EXPECT_EQ(location.home(), "C:\\Users\\ann\\.marrowgate");
  EXPECT_EQ(location.logFile(), "C:\\Users\\ann\\.marrowgate\\marrowgate.log");
  EXPECT_EQ(StoreLocation::imagesFolderOf(location.boardFile()), "D:\\boards\\images");
  EXPECT_EQ(StoreLocation::shotsFolderOf(location.boardFile()), "D:\\boards\\shots");
  // The relative path comes with forward slashes and is turned to backslashes before it is joined.
  EXPECT_EQ(StoreLocation::screenshotPathOf("C:\\h\\board.json", "shots/a.png"), "C:\\h\\shots\\a.png");
  // Either separator ends the folder; a drive's root keeps its own.
  EXPECT_EQ(StoreLocation::imagesFolderOf("C:/h/board.json"), "C:/h\\images");
  // The root's folder is "C:\" with its separator, and joining adds another, hence two
  // backslashes.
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

TEST(Paths, OneFolderWhateverItsSeparatorsAndLetterCase) {
  // Letter case, the kind of slash and a separator at the end make no difference.
  EXPECT_TRUE(platform::isSameFolder("C:\\Users\\Ann\\.marrowgate\\bin", "c:/users/ann/.marrowgate/bin/"));
  // A ".." is worked out before comparing: b and the ".." cancel, which leaves C:\a\c on both
  // sides.
  EXPECT_TRUE(platform::isSameFolder("C:\\a\\b\\..\\c", "C:\\a\\c"));
  // A common beginning is not enough; bin and bin2 are different folders.
  EXPECT_FALSE(platform::isSameFolder("C:\\a\\bin", "C:\\a\\bin2"));
  // The root keeps its backslash because "C:" alone means the drive's current folder on Windows.
  EXPECT_EQ(platform::folderOf("C:\\board.json"), "C:\\");
  EXPECT_EQ(platform::nativeRelativePath("shots/a.png"), "shots\\a.png");
}

TEST(InstallPlaces, TheSystemsOwnPlaces) {
  // With neither LOCALAPPDATA nor APPDATA given, both are built from USERPROFILE, as AppData\Local
  // and AppData\Roaming.
  auto places = InstallPlaces::resolve({{"USERPROFILE", "C:\\Users\\ann"}});
  EXPECT_EQ(places.user.appFolder, "C:\\Users\\ann\\AppData\\Local\\Programs\\Marrowgate");
  EXPECT_EQ(places.user.appProgram, "C:\\Users\\ann\\AppData\\Local\\Programs\\Marrowgate\\marrowgate.exe");
  EXPECT_EQ(places.user.startMenuShortcut,
            "C:\\Users\\ann\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Marrowgate.lnk");
  EXPECT_EQ(places.user.startupShortcut,
            "C:\\Users\\ann\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\"
            "Marrowgate.lnk");
  // This is a registry key without its root, not a path in the file system.
  EXPECT_EQ(places.user.uninstallEntry, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Marrowgate");
  EXPECT_EQ(places.installer, "C:\\Users\\ann\\.marrowgate\\bin\\orrin_install.exe");
  EXPECT_EQ(places.skillsFolder, "C:\\Users\\ann\\AppData\\Local\\Programs\\Marrowgate\\skills");

  // Two different folders show which variable feeds what: LOCALAPPDATA moves the program, APPDATA
  // the shortcuts.
  auto set =
      InstallPlaces::resolve({{"USERPROFILE", "C:\\Users\\ann"}, {"LOCALAPPDATA", "D:\\L"}, {"APPDATA", "D:\\R"}});
  EXPECT_EQ(set.user.appFolder, "D:\\L\\Programs\\Marrowgate");
  EXPECT_EQ(set.user.startupShortcut, "D:\\R\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\Marrowgate.lnk");
}

}  // namespace
}  // namespace marrowgate
