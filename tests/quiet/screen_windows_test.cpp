// Visible windows, orrin_windows and the console watch under a real X
// server (Xvfb), with real X clients that the tests start and name.
#include "platform/screen_windows.h"

#include <stdlib.h>

#include <chrono>
#include <memory>
#include <regex>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <png.h>

#include "background_process.h"
#include "x_display.h"

namespace marrowgate::testing {
namespace {

using namespace std::chrono_literals;
using platform::ScreenWindow;

// Checks the window listing, pictures and the command-line programs against a real X server. One
// XvfbDisplay serves the whole suite, and each test is skipped if it has no name. SetUp points
// DISPLAY at it before each test, and show starts helper processes that own the windows.
// GoogleTest makes a new fixture object for each test, so the windows list starts empty every
// time. Library calls run in the test process and read DISPLAY from its environment, while program
// passes it to the child explicitly.
class ScreenWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display = new XvfbDisplay(); }
  static void TearDownTestSuite() {
    delete display;
    display = nullptr;
  }
  void SetUp() override {
    if (display->name().empty()) GTEST_SKIP() << "No X server could be started here (Xvfb is missing or failed).";
    ::setenv("DISPLAY", display->name().c_str(), 1);
  }

  // Shows a window until the test ends; its process is the helper.
  BackgroundProcess& show(std::vector<std::string> arguments) {
    // The open input keeps the helper running: the client list test ends one by closing its input.
    windows.push_back(std::make_unique<BackgroundProcess>(MARROWGATE_X_WINDOW, std::move(arguments),
                                                          ProcessOptions{.keepInputOpen = true}));
    // Waiting for ready makes sure the window exists before the test lists windows; otherwise the
    // listing would race with the helper's start.
    EXPECT_TRUE(windows.back()->waitForOutput("ready")) << windows.back()->err();
    // The vector holds pointers, so this reference stays valid when later calls to show make it
    // grow.
    return *windows.back();
  }
  // The result points into list, so the list must outlive it; null means that no title is equal.
  const ScreenWindow* find(const std::vector<ScreenWindow>& list, std::string_view title) {
    for (const auto& window : list) {
      if (window.title == title) return &window;
    }
    return nullptr;
  }
  ProcessOutcome program(const std::string& name, const std::vector<std::string>& arguments) {
    BackgroundProcess process(binPath(name), arguments, {.environment = {{"DISPLAY", display->name()}}});
    // If wait yields no outcome, the default one has exit code -1, so a check of the exit code
    // fails instead of reading an empty optional.
    return process.wait().value_or(ProcessOutcome{});
  }

  static XvfbDisplay* display;
  std::vector<std::unique_ptr<BackgroundProcess>> windows;
};

XvfbDisplay* ScreenWindows::display = nullptr;

TEST_F(ScreenWindows, ListsTheTopLevelWindowsWithTheirProcesses) {
  auto& editor = show({"--title", "Übersicht — plan.md", "--class", "Gedit"});
  show({"--class", "XTerm"});  // untitled
  show({"--title", "no process", "--no-pid"});

  auto titled = platform::visibleWindows();
  const ScreenWindow* found = find(titled, "Übersicht — plan.md");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->className, "Gedit");
  EXPECT_EQ(found->processId, static_cast<std::uint32_t>(editor.pid()));
  EXPECT_EQ(found->processName, "x_window");
  ASSERT_NE(find(titled, "no process"), nullptr);
  EXPECT_EQ(find(titled, "no process")->processName, "?");
  // Three windows are open, but the untitled one is left out by default.
  EXPECT_EQ(titled.size(), 2u) << "an untitled window was listed";

  // With both flags off the untitled window is listed too, and process names are not looked up:
  // even the editor, whose name was found above, shows as "?".
  auto all = platform::visibleWindows(false, false);
  EXPECT_EQ(all.size(), 3u);
  EXPECT_EQ(find(all, "Übersicht — plan.md")->processName, "?");

  // The terminal is found although it has no title, so the console check must not go through the
  // default, titled listing.
  auto consoles = platform::visibleConsoleWindows();
  ASSERT_EQ(consoles.size(), 1u);
  EXPECT_EQ(consoles.begin()->className, "XTerm");
}

TEST_F(ScreenWindows, CutsLongTitlesAndTellsTheBoardWindow) {
  std::string longTitle(600, 'x');
  show({"--title", longTitle});
  auto listed = platform::visibleWindows();
  ASSERT_EQ(listed.size(), 1u);
  // 600 characters are cut to 511.
  EXPECT_EQ(listed[0].title, std::string(511, 'x'));

  EXPECT_FALSE(platform::isWindowClassOpen());
  show({"--title", "Marrowgate", "--class", "MARROWGATE_WINDOW"});
  EXPECT_TRUE(platform::isWindowClassOpen());
}

TEST_F(ScreenWindows, FollowsTheWindowManagersClientList) {
  // A window manager lists its clients on the root window; a listed window
  // counts even while it is not mapped, and unlisted ones do not count.
  show({"--title", "stray"});
  // The two windows are opposites: stray is mapped but not in the client list, managed is in the
  // list but not mapped. Only managed may be returned.
  auto& managed = show({"--title", "managed", "--listed", "--unmapped"});
  auto listed = platform::visibleWindows();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].title, "managed");
  managed.closeInput();
  // The helper must be gone before the next listing. With its entry no longer there, the mapped
  // stray window counts again.
  ASSERT_TRUE(managed.wait(5s));
  EXPECT_EQ(platform::visibleWindows().size(), 1u);
  EXPECT_EQ(platform::visibleWindows()[0].title, "stray");
}

// The PNG's pixels as rows of red, green and blue bytes, read back by libpng.
std::optional<platform::RgbPicture> decodePng(const std::string& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) return std::nullopt;
  // The format has to be set before PNG_IMAGE_SIZE is used below, since the size depends on it:
  // three bytes a pixel for RGB.
  image.format = PNG_FORMAT_RGB;
  platform::RgbPicture picture{image.width, image.height, std::string(PNG_IMAGE_SIZE(image), '\0')};
  // A row stride of 0 asks libpng for rows without padding, so the bytes can be compared directly
  // with the picture's own.
  if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) == 0) return std::nullopt;
  return picture;
}

TEST_F(ScreenWindows, APictureOfAWindowIsWhatItShows) {
  auto handleOf = [](const BackgroundProcess& window) {
    // Takes the number behind the first space of the helper's output, read as decimal.
    return std::stoull(window.out().substr(window.out().find(' ') + 1));
  };
  std::uint64_t handle = handleOf(show({"--title", "Build log", "--color", "3366CC"}));
  std::uint64_t hidden = handleOf(show({"--title", "hidden", "--unmapped"}));

  platform::WindowLister lister;
  std::optional<platform::RgbPicture> picture = lister.picture(handle);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 200u);
  EXPECT_EQ(picture->height, 100u);
  std::string blue;
  // The colour 3366CC is three bytes, 33, 66 and CC, so 200 x 100 pixels make 60,000 bytes.
  for (int i = 0; i < 200 * 100; ++i) blue += "\x33\x66\xCC";
  // Compared inside EXPECT_TRUE, so a mismatch does not print both 60,000-byte strings.
  EXPECT_TRUE(picture->rgb == blue) << "the picture is not the window's colour";

  std::optional<std::string> png = platform::encodePng(*picture);
  ASSERT_TRUE(png);
  auto read = decodePng(*png);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->width, 200u);
  EXPECT_EQ(read->height, 100u);
  EXPECT_TRUE(read->rgb == blue) << "the PNG does not hold the picture";

  EXPECT_FALSE(lister.picture(hidden)) << "a window off the screen has no picture";
  EXPECT_FALSE(lister.picture(0x7FFFFFF0)) << "no window has this handle";
  // A 2 x 2 picture needs 2 x 2 x 3 = 12 bytes, and this one has 5.
  EXPECT_FALSE(platform::encodePng({2, 2, "short"})) << "a malformed picture was written";
}

TEST_F(ScreenWindows, NoDisplayMeansNoWindows) {
  ::unsetenv("DISPLAY");
  // Neither a missing DISPLAY nor one that names no running server may raise an error; both count
  // as no windows. The changes need no undoing here, because SetUp sets the variable again for the
  // next test.
  EXPECT_TRUE(platform::visibleWindows().empty());
  ::setenv("DISPLAY", ":4242", 1);
  EXPECT_TRUE(platform::visibleWindows().empty());
  EXPECT_FALSE(platform::isWindowClassOpen());
}

TEST_F(ScreenWindows, OrrinWindowsListsAndMatches) {
  // 10 characters and 100 equals signs make 110, more than the 80 that the listing shows. The line
  // expected below therefore ends after 70 of the signs.
  std::string longTitle = "Build log " + std::string(100, '=');
  auto& log = show({"--title", longTitle, "--class", "Mousepad"});
  show({"--title", "Other thing", "--class", "Other"});

  ProcessOutcome all = program("orrin_windows", {});
  EXPECT_EQ(all.exitCode, 0);
  std::string line =
      fmt::format("{:<28} pid {:<6} {:<28} {}\n", "x_window", log.pid(), "Mousepad", longTitle.substr(0, 80));
  EXPECT_NE(all.out.find(line), std::string::npos) << all.out;
  EXPECT_TRUE(all.out.ends_with("2 visible window(s)\n")) << all.out;

  // Upper case finds the lower-case program name; a word finds titles.
  EXPECT_TRUE(program("orrin_windows", {"--match", "X_WIN"}).out.ends_with("2 visible window(s)\n"));
  // The case differs from the title in both words, and only one of the two windows matches.
  ProcessOutcome byTitle = program("orrin_windows", {"--match", "build LOG"});
  EXPECT_TRUE(byTitle.out.ends_with("1 visible window(s)\n")) << byTitle.out;

  ProcessOutcome up = program("orrin_windows", {"--wait-for", "build"});
  EXPECT_EQ(up.exitCode, 0);
  // Unlike the listing, the up line gives the title in full, all 110 characters.
  EXPECT_EQ(up.out, fmt::format("up: x_window (Mousepad, pid {}) \"{}\"\n", log.pid(), longTitle));
  // The window stays open, so the wait runs out after 0.6 s and the exit code is 1.
  ProcessOutcome stillUp = program("orrin_windows", {"--wait-gone", "other", "--timeout", "0.6"});
  EXPECT_EQ(stillUp.exitCode, 1);
  EXPECT_TRUE(stillUp.out.starts_with("still up: x_window (Other, pid ")) << stillUp.out;
}

TEST_F(ScreenWindows, OrrinWindowsWaits) {
  // A timeout of 0 still gives a proper answer: waiting for a window that is not there fails with
  // 1, while waiting for its absence succeeds with 0.
  ProcessOutcome notUp = program("orrin_windows", {"--wait-for", "nothing here", "--timeout", "0"});
  EXPECT_EQ(notUp.exitCode, 1);
  EXPECT_EQ(notUp.out, "NOT UP: no visible window matching \"nothing here\" within 0 s\n");
  ProcessOutcome gone = program("orrin_windows", {"--wait-gone", "nothing here", "--timeout", "0.0"});
  EXPECT_EQ(gone.exitCode, 0);
  EXPECT_EQ(gone.out, "gone: nothing matching \"nothing here\" is visible\n");

  // A window that shows up while orrin_windows waits for it.
  BackgroundProcess waiting(binPath("orrin_windows"), {"--wait-for", "late arrival", "--timeout", "20"},
                            {.environment = {{"DISPLAY", display->name()}}});
  // The pause lets orrin_windows start and look while the window is still missing, so that its
  // waiting is tested and not just its first look.
  std::this_thread::sleep_for(700ms);
  auto& late = show({"--title", "late arrival"});
  auto outcome = waiting.wait(10s);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->exitCode, 0);
  // show was given no --class, so the helper's own default, XWindowTest, appears here.
  EXPECT_EQ(outcome->out, fmt::format("up: x_window (XWindowTest, pid {}) \"late arrival\"\n", late.pid()));
}

TEST_F(ScreenWindows, OrrinWindowsRefusesBadCalls) {
  struct Refusal {
    std::vector<std::string> arguments;
    std::string err;
  };
  const std::vector<Refusal> refusals = {
      {{"--timeout", "-1"}, "--timeout is a number of seconds.\n"},
      {{"--timeout", "soon"}, "--timeout is a number of seconds.\n"},
      {{"--wait-for", "a", "--wait-gone", "b"}, "Give --wait-for or --wait-gone, not both.\n"},
  };
  for (const auto& refusal : refusals) {
    ProcessOutcome outcome = program("orrin_windows", refusal.arguments);
    // Exit code 2 marks a bad call, apart from the 1 that a wait gives when its time runs out.
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.err, refusal.err);
  }
  // The group and the bracket are both left open, so this is no valid regular expression.
  ProcessOutcome pattern = program("orrin_windows", {"--match", "(["});
  EXPECT_EQ(pattern.exitCode, 2);
  EXPECT_TRUE(pattern.err.starts_with("Not a pattern: ")) << pattern.err;
  EXPECT_EQ(program("orrin_windows", {"--no-such"}).exitCode, 2);
}

TEST_F(ScreenWindows, AQuietRunReportsTheTerminalWindowsThatAppeared) {
  show({"--title", "already open", "--class", "XTerm"});
  std::string helper = MARROWGATE_X_WINDOW;
  // Both helpers run in the background with their output thrown away, so only done and the report
  // reach the output. The sleep of 1 s keeps the run going long enough for the windows to appear
  // and be noticed.
  ProcessOutcome outcome =
      program("orrin_quiet", {"--watch", "--", "sh", "-c",
                              helper + " --title 'quiet term' --class XTerm --hold 30 >/dev/null 2>&1 & " + helper +
                                  " --title 'not a terminal' --hold 30 >/dev/null 2>&1 & sleep 1; echo done"});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  // The count is 1 although three windows are open: one terminal was there before the run, and one
  // new window is not a terminal. The clock time varies, so only its digits are matched.
  std::regex expected(
      "done\norrin_quiet: 1 console or terminal window\\(s\\) appeared during the run\n"
      "  [0-9]{2}:[0-9]{2}:[0-9]{2}  XTerm  \"quiet term\"\n");
  EXPECT_TRUE(std::regex_match(outcome.out, expected)) << outcome.out;
  // The run's windows went with its tree.
  auto left = platform::visibleWindows();
  // The helpers would hold their windows for 30 s, so their absence now means that they were ended
  // with the run.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].title, "already open");

  // The report line is printed even when nothing appeared, with a count of 0 and no list below it.
  ProcessOutcome none = program("orrin_quiet", {"--watch", "--", "true"});
  EXPECT_EQ(none.out, "orrin_quiet: 0 console or terminal window(s) appeared during the run\n");
}

}  // namespace
}  // namespace marrowgate::testing
