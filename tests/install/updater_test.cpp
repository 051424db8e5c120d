// orrin_update's two ways, in a scratch home: a staged release installed by
// its own installer, and a checkout built with its build tool, while the
// board server's port tells agents that Marrowgate is updating. The tools
// and installers are small real scripts; the app is not started for real,
// its starts are noted.
#include "install/updater.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "background_process.h"
#include "core/store/board_file.h"
#include "free_port.h"
#include "install/checkout_build.h"
#include "process_run.h"
#include "release/release_script.h"
#include "run_loop.h"
#include "server/http_listener.h"
#include "temp_folder.h"

namespace marrowgate {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

// The listener is a temporary that goes at the end of the statement, so the probe itself does not
// keep the port. The loop never runs, because binding needs no asynchronous step.
bool portIsFree(unsigned short port) {
  boost::asio::io_context loop;
  return HttpListener::bindLoopback(loop.get_executor(), port).ok();
}

// A process id that names no process any more.
int endedProcess() {
  testing::BackgroundProcess ended("/bin/true", {});
  // Until it has been waited for, an ended child still holds its process id, and a check for that
  // id could take it for running.
  ended.wait();
  return ended.pid();
}

void makeProgram(const std::string& path, std::string_view script) {
  writeFile(path, script);
  // Sets the rights to exactly read, write and execute for the owner; without the execute bit the
  // file could not be started as a program.
  fs::permissions(path, fs::perms::owner_all);
}

// Holds a scratch home with an old app, a board carrying the update notice u1, and the options for
// one update. Derived fixtures add the release or the checkout, tests adjust members, and update()
// then runs the updater and gathers what it said and which apps it started.
class Updater : public ::testing::Test {
 protected:
  Updater() {
    // This has to come before the first call of places(), which works out every folder from the
    // environment. HOME keeps them all inside the temporary folder.
    environment = {{"HOME", home}, {"PATH", "/usr/bin:/bin"}};
    writeFile(places().store.boardFile(),
              R"({"format": "marrowgate/1", "updating": {"id": "u1", "started": "2026-12-17T10:00:00+00:00", )"
              R"("back_by": "2026-12-17T10:05:00+00:00"}})");
    writeFile(app + "/marrowgate", "the old app");
    // An id that has already ended lets the wait for the old app finish at once. Tests about an
    // app that stays open replace it.
    options.pid = endedProcess();
    options.exe = app + "/marrowgate";
    // Matches the id on the board, so a failed update can remove this notice.
    options.notice = "u1";
  }

  // Resolved anew on each call, so a change a test makes to the environment takes effect.
  InstallPlaces places() const { return InstallPlaces::resolve(environment); }

  // Runs one whole update to its end. The host begins as the system's own and only the port, the
  // key and the starting of the app are replaced, so waiting, running tools and copying files
  // happen for real.
  UpdateExit update() {
    const InstallPlaces installPlaces = places();
    UpdateHost host = UpdateHost::system(environment, installPlaces.store);
    host.port = port;
    host.publicKey = publicKey;
    host.startApp = [this](const std::string& program, const std::string& folder) {
      // Noted as "program in folder", since the working folder differs between the two ways of
      // updating. Returning true reports a start that worked.
      started.push_back(program + " in " + folder);
      return true;
    };
    // Table tests call update() several times on one fixture. The lines start afresh each time,
    // but the list of started apps does not, so those tests clear it themselves.
    lines.clear();
    // The updater's own messages and the output of the tools it runs go into one string under
    // different prefixes, so tests can check how the two interleave.
    UpdateContext context{environment, installPlaces, host,
                          [this](std::string_view text) { lines += "update: " + std::string(text) + "\n"; },
                          [this](std::string_view text) { lines += "  | " + std::string(text) + "\n"; }};
    UpdateExit exit = testing::runLoop(runUpdate(options, context));
    // The new or old app needs the port next, so the updater must have let go of it by the time it
    // returns, whatever the outcome. A test that holds the port itself turns this check off.
    if (!portHeldElsewhere) {
      EXPECT_TRUE(portIsFree(port)) << "the port is left held";
    }
    return exit;
  }

  bool noticeStays() const {
    // A board that cannot be read counts as having no notice, so the dereferences after it are
    // reached only with a value present.
    auto board = BoardFile(places().store.boardFile()).read();
    return board && board->updating && board->updating->id == "u1";
  }

  // The two lines that open every update in which the old app closes and the port can be taken.
  // Later lines are compared after it, which fixes that order too.
  std::string head() const {
    return fmt::format(
        "update: waiting for the app (pid {}) to close\n"
        "update: answering on 127.0.0.1:{} that Marrowgate is updating\n",
        options.pid, port);
  }

  // Members are initialised in the order they are declared: home is built from temp, and app and
  // bin from home, so moving temp or home below them would use them before they exist.
  TempFolder temp;
  std::string home = temp / "home";
  std::string app = home + "/.local/share/marrowgate/app";
  std::string bin = home + "/.marrowgate/bin";
  platform::Environment environment;
  unsigned short port = testing::freePort();
  std::string publicKey;
  UpdateOptions options;
  std::vector<std::string> started;
  std::string lines;
  // Set by a test that occupies the port for the whole update.
  bool portHeldElsewhere = false;
};

// The release's own orrin notes how it was run and exits with the code in
// $HOME/installer-exit.
constexpr std::string_view kStandInInstaller =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$PWD\" \"$@\" > \"$HOME/installer-ran\"\n"
    "echo installing\n"
    "exit $(cat \"$HOME/installer-exit\" 2>/dev/null || echo 0)\n";

// Makes a release folder with the release script itself, signed with a fresh key, so the updater's
// checks run against a genuine manifest.
class UpdateFromRelease : public Updater {
 protected:
  // The order matters: the build and key.pem must exist before makeRelease signs with them. The
  // public half goes into the fixture, from where update() hands it to the host.
  UpdateFromRelease() {
    testing::writeStandInBuild(temp / "build", kStandInInstaller);
    publicKey = testing::makeReleaseKey(temp / "key.pem");
    auto made = testing::makeRelease(temp / "build", staged, temp / "key.pem");
    // Googletest's ASSERT macros cannot be used in a constructor, so a failed release is only
    // recorded here and its error output shown.
    EXPECT_EQ(made.exitCode, 0) << made.err;
    options.releaseFolder = staged;
  }

  std::string staged = home + "/.marrowgate/updates/0.3.0";
};

TEST_F(UpdateFromRelease, InstallsItWithItsOwnInstaller) {
  // No installer-exit file exists, so the installer script falls back to exit code 0.
  EXPECT_EQ(update(), UpdateExit::done);
  EXPECT_EQ(lines, head() +
                       "update: the release matches its signed manifest, and is held\n"
                       "update: installing with the release orrin_install\n"
                       "  | installing\n"
                       "update: done\n");
  // The installer copy ran in a folder of its own beside the staged
  // release, with the staged files and their manifest.
  auto ran = readFile(home + "/installer-ran");
  // Only the beginning of the folder name is compared, as the rest is chosen by the updater.
  const std::string copyFolder = home + "/.marrowgate/updates/install-";
  EXPECT_TRUE(ran.starts_with(copyFolder)) << ran;
  // The script wrote its working folder on the first line and then one argument per line, so
  // everything after the first line break is the argument list.
  EXPECT_EQ(ran.substr(ran.find('\n') + 1), "install\n--from\n" + staged + "\n--manifest\n" + staged +
                                                "/release-files.json\n--no-pause\n--no-startup\n");
  // The first line is the folder the installer copy ran in, which must be cleared away afterwards.
  EXPECT_FALSE(fs::exists(ran.substr(0, ran.find('\n'))));
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_TRUE(started.empty()) << "the release's installer starts the new app";
  EXPECT_TRUE(noticeStays()) << "the notice is the new app's to clear";
  EXPECT_NE(
      readFile(home + "/.marrowgate/marrowgate.log").find(fmt::format("answering on 127.0.0.1:{}: updating", port)),
      std::string::npos);
}

TEST_F(UpdateFromRelease, KeepsTheUsersStartupChoice) {
  // The presence of this entry is what turns --no-startup into --startup; the test above runs
  // without it.
  writeFile(home + "/.config/autostart/marrowgate.desktop", "[Desktop Entry]\n");
  EXPECT_EQ(update(), UpdateExit::done);
  EXPECT_TRUE(readFile(home + "/installer-ran").ends_with("--no-pause\n--startup\n"));
}

TEST_F(UpdateFromRelease, ARefusedReleaseOrAFailedInstallStartsTheOldApp) {
  struct Case {
    std::string name, installerExit, publicKey, line;
  };
  // A second key that did not sign the release. Giving its public half to the host makes the
  // signature check fail although no file was altered.
  const std::string otherKey = testing::makeReleaseKey(temp / "other-key.pem");
  // The rows copy publicKey when the list is built, before the loop assigns to the member, so the
  // first row keeps the key that belongs to the release.
  for (const Case& row : std::vector<Case>{
           {"installer fails", "3", publicKey,
            "update: the release matches its signed manifest, and is held\n"
            "update: installing with the release orrin_install\n"
            "  | installing\n"
            "update: orrin_install failed (exit 3); starting the app again\n"},
           {"not signed by the key", "0", otherKey,
            "update: The staged release manifest is not signed by Marrowgate's key. Nothing installed; starting the "
            "old app.\n"}}) {
    SCOPED_TRACE(row.name);
    writeFile(home + "/installer-exit", row.installerExit);
    publicKey = row.publicKey;
    fs::remove(home + "/installer-ran");
    // Both causes share one exit code, so the message line is what tells them apart.
    EXPECT_EQ(update(), UpdateExit::releaseFailed);
    EXPECT_EQ(lines, head() + row.line + "update: removed the update notice u1\n");
    // After a release update the old app starts in the store's folder; after a checkout update it
    // starts in the checkout.
    EXPECT_EQ(started, std::vector<std::string>{app + "/marrowgate in " + home + "/.marrowgate"});
    EXPECT_TRUE(fs::exists(staged + "/release-files.json")) << "the staged release stays";
    EXPECT_EQ(readFile(app + "/marrowgate"), "the old app");
    EXPECT_FALSE(noticeStays());
    started.clear();
    // The failed update removed the notice, so it is written back for the next row, which expects
    // to see it removed again.
    writeFile(places().store.boardFile(), R"({"format": "marrowgate/1", "updating": {"id": "u1"}})");
  }
}

// The build tool: notes each call; the app build asks the port what it says
// and leaves an app folder, the program build leaves the real orrin.
constexpr std::string_view kStandInTool =
    "#!/bin/bash\n"
    "echo \"$*\" >> \"$HOME/tool-calls\"\n"
    "[ -e \"$HOME/tool-fails\" ] && exit 1\n"
    "case \"$*\" in\n"
    "  *'--target app_folder'*)\n"
    "    exec 3<>/dev/tcp/127.0.0.1/$GAP_PORT\n"
    "    printf 'GET /v1/health HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\n\\r\\n' >&3\n"
    "    cat <&3 > \"$HOME/gap-answer\"\n"
    "    mkdir -p \"$2/app-folder/skills/marrowgate\"\n"
    "    echo 'the new app' > \"$2/app-folder/marrowgate\"\n"
    "    echo '# Marrowgate' > \"$2/app-folder/skills/marrowgate/SKILL.md\" ;;\n"
    "  *'--target orrin'*)\n"
    "    mkdir -p \"$2/src\" && cp \"$ORRIN\" \"$2/src/orrin\" ;;\n"
    "esac\n"
    "echo built\n";

// A small checkout and a script in place of the build tool. The script writes down its calls,
// which lets the tests check the exact commands without compiling anything.
class UpdateFromCheckout : public Updater {
 protected:
  UpdateFromCheckout() {
    writeFile(checkout + "/CMakeLists.txt", "project(marrowgate VERSION 0.2.9 LANGUAGES CXX)\n");
    writeFile(checkout + "/app/CMakeLists.txt", "");
    // HEAD names a branch and the branch's file holds the commit, so the commit passed to the
    // build has to be looked up in two steps.
    writeFile(checkout + "/.git/HEAD", "ref: refs/heads/main\n");
    writeFile(checkout + "/.git/refs/heads/main", std::string(kCommit) + "\n");
    makeProgram(tool, kStandInTool);
    // Names the tool outright, which comes before a search of PATH and so avoids one installed on
    // the machine.
    environment["MARROWGATE_WICKER"] = tool;
    // GAP_PORT and ORRIN are for the script: the app build connects to the first, and the program
    // build copies the file named by the second.
    environment["GAP_PORT"] = std::to_string(port);
    environment["ORRIN"] = std::string(MARROWGATE_BIN_DIR) + "/orrin";
    options.checkout = checkout;
  }

  static constexpr std::string_view kCommit = "abcdef0123456789abcdef0123456789abcdef01";
  std::string checkout = temp / "checkout";
  std::string tool = temp / "tools/cmake";
};

TEST_F(UpdateFromCheckout, BuildsTheAppAndThePrograms) {
  EXPECT_EQ(update(), UpdateExit::done);
  const std::string build = checkout + "/build";
  // The new app starts before the programs are built, so it is back as early as possible. Two
  // "built" lines come first because configuring and building the app are separate calls. Only the
  // beginning and the end are compared, which leaves room for other lines between the installed
  // programs and "done".
  EXPECT_TRUE(lines.starts_with(head() + "update: building the app with " + tool +
                                "\n"
                                "  | built\n"
                                "  | built\n"
                                "update: copying the new build into " +
                                app +
                                "\n"
                                "update: built; starting the new app\n"
                                "update: building the programs into " +
                                build +
                                "/bin\n"
                                "  | built\n"
                                "update: installed 9 programs into " +
                                bin + "\n"))
      << lines;
  EXPECT_TRUE(lines.ends_with("update: done\n")) << lines;
  // The script takes the build folder from its second argument, so it relies on --build and the
  // folder coming first. The commit is the one read through HEAD and the branch file.
  EXPECT_EQ(readFile(home + "/tool-calls"),
            fmt::format("-S {0} -B {0}/build -DCMAKE_BUILD_TYPE=Release -DMARROWGATE_COMMIT={1}\n"
                        "--build {0}/build --target app_folder\n"
                        "--build {0}/build --target orrin\n",
                        checkout, kCommit));
  // An agent asking during the build was told that Marrowgate is updating.
  auto answer = readFile(home + "/gap-answer");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 503")) << answer;
  EXPECT_NE(answer.find("retry-after: 120"), std::string::npos) << answer;
  EXPECT_NE(answer.find("\"kind\":\"updating\""), std::string::npos) << answer;

  EXPECT_EQ(readFile(app + "/marrowgate"), "the new app\n");
  EXPECT_EQ(started, std::vector<std::string>{app + "/marrowgate in " + checkout});
  // Every program name but the windowed copy is the same program, so orrin_update must be as large
  // as the orrin that the build left.
  EXPECT_EQ(fs::file_size(bin + "/orrin_update"), fs::file_size(std::string(MARROWGATE_BIN_DIR) + "/orrin"));
  EXPECT_TRUE(noticeStays());
}

// Each row breaks the update at an earlier point than the row before, and all of them must leave
// the old app started, the notice removed and no bin folder.
TEST_F(UpdateFromCheckout, WhatFailsBeforeTheNewAppRunsStartsTheOldOne) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    UpdateExit exit;
    std::string line;
  };
  // The changes add up, since the rows share one fixture. By the third row there is still no build
  // tool, yet the wrong commit is what gets reported, so the commit is checked before the tool is
  // looked for. In the first row the script exits before its echo, hence no "built" line.
  for (const Case& row : std::vector<Case>{
           {"the build fails", [&] { writeFile(home + "/tool-fails", ""); }, UpdateExit::buildFailed,
            "update: building the app with " + tool +
                "\nupdate: the build failed (exit 1); starting the old build again\n"},
           {"no build tool",
            [&] {
              environment.erase("MARROWGATE_WICKER");
              // Without this, the search could still find a build tool in the system folders named
              // by PATH.
              environment["PATH"] = temp / "nowhere";
            },
            UpdateExit::noWicker,
            "update: no Wicker tool found (MARROWGATE_WICKER, PATH, WICKER_ROOT); starting the old build again\n"},
           {"another commit", [&] { options.commit = "0123456789abcdef0123456789abcdef01234567"; },
            UpdateExit::wrongCommit,
            "update: the checkout is on abcdef0, not the checked build 0123456; run tool/check.quill, then update "
            "again. Starting the old build again.\n"}}) {
    SCOPED_TRACE(row.name);
    row.arrange();
    EXPECT_EQ(update(), row.exit);
    EXPECT_EQ(lines, head() + row.line + "update: removed the update notice u1\n");
    // The old app is started from the checkout folder even when nothing was built there.
    EXPECT_EQ(started, std::vector<std::string>{app + "/marrowgate in " + checkout});
    EXPECT_EQ(readFile(app + "/marrowgate"), "the old app");
    EXPECT_FALSE(fs::exists(bin));
    started.clear();
    writeFile(places().store.boardFile(), R"({"format": "marrowgate/1", "updating": {"id": "u1"}})");
  }
}

TEST_F(Updater, AnAppThatDoesNotCloseChangesNothing) {
  // Runs far longer than the wait below, so the updater has to give up on it.
  testing::BackgroundProcess running("/bin/sleep", {"30"});
  options.pid = running.pid();
  // Given in milliseconds but reported in whole seconds, so 200 ms appears as "0 s" in the
  // message.
  options.wait = std::chrono::milliseconds(200);
  options.releaseFolder = temp / "staged";
  EXPECT_EQ(update(), UpdateExit::nothingDone);
  // head() does not fit here: the port is not taken while the old app is open, so the line about
  // answering is missing.
  EXPECT_EQ(lines, fmt::format("update: waiting for the app (pid {}) to close\n"
                               "update: the app did not close in 0 s; nothing installed\n"
                               "update: removed the update notice u1\n",
                               running.pid()));
  // The old app is still running, so starting it again would give two.
  EXPECT_TRUE(started.empty());
}

TEST_F(Updater, APortThatStaysHeldIsSaidAndTheUpdateGoesOn) {
  // Declared before the listener that uses its executor, so it is destroyed after it.
  boost::asio::io_context loop;
  auto holder = HttpListener::bindLoopback(loop.get_executor(), port);
  ASSERT_TRUE(holder);
  // Keeps update() from reporting the port as left held, since here the test is the one holding
  // it.
  portHeldElsewhere = true;
  options.releaseFolder = temp / "staged";  // not there: refused after the port
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_EQ(update(), UpdateExit::releaseFailed);
  // The updater keeps trying for about five seconds before going on without the port. The bound is
  // 4900 ms to allow for timer differences, and this test takes that long to run.
  EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(4900));
  // Only the end of the line is compared; what comes before the semicolon is left open.
  EXPECT_NE(lines.find(fmt::format("; sessions are not told there\n")), std::string::npos) << lines;
  EXPECT_EQ(lines.find("that Marrowgate is updating"), std::string::npos) << lines;
  // The release folder is missing, so the update is refused and the old app is started exactly
  // once.
  EXPECT_EQ(started.size(), 1u);
}

// Runs the built program itself, so reading the command line and the exit codes are covered as
// well.
TEST(OrrinUpdate, RefusesArgumentsItCannotUse_AndLeavesAnAppThatStaysOpen) {
  const std::string program = std::string(MARROWGATE_BIN_DIR) + "/orrin_update";
  // In order: nothing given, neither source, both sources, a process id that is not a number, no
  // --exe, and a wait that is not a number. All get the same message and exit code 2.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {},
           {"--pid", "1", "--exe", "/a/marrowgate"},
           {"--pid", "1", "--exe", "/a/marrowgate", "--checkout", "/c", "--release-folder", "/r"},
           {"--pid", "one", "--exe", "/a/marrowgate", "--checkout", "/c"},
           {"--pid", "1", "--checkout", "/c"},
           {"--pid", "1", "--exe", "/a/marrowgate", "--checkout", "/c", "--wait", "soon"}}) {
    auto refused = testing::runProcess(program, arguments);
    EXPECT_EQ(refused.exitCode, 2) << fmt::format("{}", fmt::join(arguments, " "));
    EXPECT_TRUE(
        refused.err.starts_with("--pid and --exe are required, with either --checkout or --release-folder; "
                                "--pid is a process id and --wait a number of seconds.\n\n"))
        << refused.err;
  }

  TempFolder store;
  writeFile(store / "board.json", R"({"format": "marrowgate/1", "updating": {"id": "u7"}})");
  testing::BackgroundProcess app("/bin/sleep", {"30"});
  // A wait of 0 gives up at once on an app that is still running. --store points to the scratch
  // board, which is where the notice u7 has to be removed.
  auto waited = testing::runProcess(
      program, {"--pid", std::to_string(app.pid()), "--exe", "/a/marrowgate", "--release-folder",
                store / "updates/0.3.0", "--wait", "0", "--notice", "u7", "--store", store / "board.json"});
  // The same code as for refused arguments; the two differ in that this outcome is told on
  // standard output and a refusal on standard error.
  EXPECT_EQ(waited.exitCode, 2) << waited.err;
  EXPECT_EQ(waited.out, fmt::format("update: waiting for the app (pid {}) to close\n"
                                    "update: the app did not close in 0 s; nothing installed\n"
                                    "update: removed the update notice u7\n",
                                    app.pid()));
  EXPECT_EQ(readFile(store / "board.json").find("u7"), std::string::npos);
}

TEST(CheckoutCommit, IsReadFromTheGitFolderAlone) {
  const std::string commit(40, 'a'), longCommit(64, 'b');
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<std::string> commit;
  };
  // In the packed row, another branch comes before the wanted one and a "^" line follows it, and
  // neither may be taken. In the worktree row, .git is a file leading to main/.git/worktrees/w,
  // where "../.." leads back to main/.git and its packed-refs. The outside file holds a
  // well-formed commit, so only the check of the reference's path refuses it. The loop row must
  // end without a commit instead of following itself forever.
  for (const Case& row : std::vector<Case>{
           {"detached", {{".git/HEAD", commit + "\n"}}, commit},
           {"64 digits", {{".git/HEAD", longCommit}}, longCommit},
           {"a branch", {{".git/HEAD", "ref: refs/heads/main\n"}, {".git/refs/heads/main", commit}}, commit},
           {"a packed branch",
            {{".git/HEAD", "ref: refs/heads/main"},
             {".git/packed-refs", "# pack-refs with: peeled\n" + longCommit + " refs/heads/other\n" + commit +
                                      " refs/heads/main\n^" + longCommit + "\n"}},
            commit},
           {"a worktree",
            {{".git", "gitdir: main/.git/worktrees/w\n"},
             {"main/.git/worktrees/w/HEAD", "ref: refs/heads/w\n"},
             {"main/.git/worktrees/w/commondir", "../..\n"},
             {"main/.git/packed-refs", commit + " refs/heads/w\n"}},
            commit},
           {"a reference out of the folder",
            {{".git/HEAD", "ref: refs/../../outside"}, {"outside", commit}},
            std::nullopt},
           {"an empty segment", {{".git/HEAD", "ref: refs//main"}}, std::nullopt},
           {"a reference that names nothing", {{".git/HEAD", "ref: refs/heads/none"}}, std::nullopt},
           {"upper-case digits", {{".git/HEAD", std::string(40, 'A')}}, std::nullopt},
           {"a loop", {{".git/HEAD", "ref: refs/heads/a"}, {".git/refs/heads/a", "ref: refs/heads/a"}}, std::nullopt},
           {"no git folder", {}, std::nullopt}}) {
    SCOPED_TRACE(row.name);
    TempFolder checkout;
    // The last row writes no files, so the folder has to be made here for it to exist at all.
    fs::create_directories(checkout.path());
    for (const auto& [path, text] : row.files) writeFile(checkout / path, text);
    EXPECT_EQ(readCheckoutCommit(checkout.path()), row.commit);
  }
  // Seven characters are kept: a text of exactly seven stays whole and one of eight loses its
  // last.
  EXPECT_EQ(shortCommit("abcdefg"), "abcdefg");
  EXPECT_EQ(shortCommit("abcdefgh"), "abcdefg");
}

// All four places hold a tool at first. Each step takes away the one that won, so the next in
// order shows: the variable, the recorded path, PATH, then bin under WICKER_ROOT.
TEST(BuildTool, IsFoundInItsOrder) {
  TempFolder temp;
  // The files are empty because they are looked for and not run; they do get the execute bit.
  makeProgram(temp / "given/cmake", "");
  makeProgram(temp / "recorded/cmake", "");
  makeProgram(temp / "path/cmake", "");
  makeProgram(temp / "root/bin/cmake", "");
  // The first folder on PATH does not exist, so the search has to go on to the second instead of
  // stopping there.
  platform::Environment environment{{"MARROWGATE_WICKER", temp / "given/cmake"},
                                    {"PATH", temp / "empty" + ":" + temp / "path"},
                                    {"WICKER_ROOT", temp / "root"}};
  const std::optional<std::string> recorded = temp / "recorded/cmake";
  EXPECT_EQ(findWicker(environment, recorded), temp / "given/cmake");
  environment["MARROWGATE_WICKER"] = "";  // empty: skipped
  EXPECT_EQ(findWicker(environment, recorded), temp / "recorded/cmake");
  EXPECT_EQ(findWicker(environment, std::nullopt), temp / "path/cmake");
  environment.erase("PATH");
  EXPECT_EQ(findWicker(environment, std::nullopt), temp / "root/bin/cmake");
  environment.erase("WICKER_ROOT");
  EXPECT_EQ(findWicker(environment, std::nullopt), std::nullopt);

  // The spaces and the line break around the path must be trimmed, or the recorded path would name
  // no file.
  writeFile(temp / "bin/wicker-sdk.txt", "  " + temp / "recorded/cmake" + "\n");
  EXPECT_EQ(readRecordedWicker(temp / "bin"), temp / "recorded/cmake");
  // Nothing but white space counts as no record, so the search falls through to PATH rather than
  // trying an empty path.
  writeFile(temp / "bin/wicker-sdk.txt", " \n");
  EXPECT_EQ(readRecordedWicker(temp / "bin"), std::nullopt);
}

}  // namespace
}  // namespace marrowgate
