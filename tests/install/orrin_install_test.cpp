// orrin_install as a user runs it: the real program on a release folder
// made by the release script, in a scratch home with its own data and
// config folders, the app a stand-in that notes that it was started.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "background_process.h"
#include "core/store/store_location.h"
#include "free_port.h"
#include "platform/process.h"
#include "platform/single_instance.h"
#include "process_run.h"
#include "release/release_script.h"
#include "temp_folder.h"

namespace marrowgate {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::writeFile;

// Answers the installer's look at whether it runs, and notes its starts.
constexpr std::string_view kStandInApp =
    "#!/bin/sh\n[ \"$1\" = --version ] && exit 0\necho \"$@\" > \"$HOME/app-started\"\n";

class OrrinInstall : public ::testing::Test {
 protected:
  // Checks here are EXPECT and not ASSERT, because GoogleTest's fatal checks return from the
  // function and a constructor cannot hold them. A failed setup is therefore reported, but the
  // test body still runs.
  OrrinInstall() {
    // A build's programs as small stand-ins; the installer places them and
    // never runs them, but starts the app.
    testing::writeStandInBuild(build, "#!/bin/sh\n", kStandInApp);
    EXPECT_FALSE(testing::makeReleaseKey(temp / "key.pem").empty());
    auto made = testing::makeRelease(build, release, temp / "key.pem");
    EXPECT_EQ(made.exitCode, 0) << made.err;
    fs::create_directories(home);
    fs::create_directories(runtime);
    // owner_all is mode 0700, which the XDG base directory rules ask of a runtime folder: its
    // user's alone.
    fs::permissions(runtime, fs::perms::owner_all);
  }

  // Runs the plain build's orrin_install, the one without a release channel. The test that needs a
  // signed manifest accepted builds its command from the channel build instead.
  testing::ProcessOutcome install(std::vector<std::string> arguments) {
    return testing::runProcess(
        "/usr/bin/env", installCommand(std::string(MARROWGATE_BIN_DIR) + "/orrin_install", std::move(arguments)));
  }
  // The arguments of env that run the installer in the scratch home.
  std::vector<std::string> installCommand(const std::string& installer, std::vector<std::string> arguments) const {
    // With -i the child starts from an empty environment, so the tester's own XDG folders and
    // WAYLAND_DISPLAY cannot reach the installer; an empty display then really means no desktop.
    // env takes NAME=value words up to the first word without an equals sign and runs that one, so
    // the installer must follow the settings and its own arguments must follow it.
    std::vector<std::string> command = {"-i",
                                        "HOME=" + home,
                                        "PATH=/usr/bin:/bin",
                                        "XDG_RUNTIME_DIR=" + runtime,
                                        "DISPLAY=" + display,
                                        "MARROWGATE_PORT=" + port,
                                        installer};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
  }
  std::string at(std::string_view relative) const { return home + "/" + std::string(relative); }

  // Must stay the first member: the paths below are initialised from it in order of declaration,
  // and it is destroyed after them.
  TempFolder temp;
  std::string build = temp / "build", release = temp / "release", home = temp / "home", runtime = temp / "runtime";
  std::string display = ":0";  // a desktop session; empty for none
  std::string port = "47311";
};

// Three runs in one home, each building on what the last one left: a first install, a second with
// other options, then an uninstall that also deletes the data.
TEST_F(OrrinInstall, InstallsARelease_ThenRemovesItWithTheData) {
  auto installed = install({"--from", release});
  ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
  const std::string app = at(".local/share/marrowgate/app"), bin = at(".marrowgate/bin");
  // The whole output is compared, so a change to the wording, the order or the number of lines has
  // to be made here too. The 9 programs are the nine names that the next test lists.
  EXPECT_EQ(installed.out,
            "install: the app into " + app +
                "\n"
                "install: 9 programs into " +
                bin +
                "\n"
                "install: no updates: this build has no release channel\n"
                "install: an applications menu entry, " +
                at(".local/share/applications/marrowgate.desktop") +
                "\n"
                "install: an autostart entry, which starts Marrowgate in the tray, " +
                at(".config/autostart/marrowgate.desktop") +
                "\n"
                "install: the uninstall entry, Marrowgate 0.2.9\n"
                "install: started " +
                app +
                "/marrowgate\n"
                "install: next: to connect Claude Code, run in a shell: '" +
                bin +
                "/orrin' connect\n"
                "install: next: other programs connect over MCP at http://127.0.0.1:47311/mcp, over REST at "
                "http://127.0.0.1:47311/v1, or with the orrin command\n"
                "install: done\n");
  EXPECT_TRUE(fs::exists(app + "/skills/marrowgate/SKILL.md"));
  // orrin_update is measured against the release's orrin, not against a file of its own name. Only
  // the sizes are compared.
  EXPECT_EQ(fs::file_size(bin + "/orrin_update"), fs::file_size(release + "/bin/orrin"));
  EXPECT_EQ(testing::slurp(at(".config/autostart/marrowgate.desktop")),
            "[Desktop Entry]\nType=Application\nVersion=1.5\nName=Marrowgate\nComment=Marrowgate, in the tray\n"
            "Exec=\"" +
                app + "/marrowgate\" \"--tray\"\nPath=" + at(".marrowgate") + "\nTerminal=false\nIcon=" + app +
                "/marrowgate.svg\n");
  auto record = testing::slurp(at(".local/share/marrowgate/uninstall.json"));
  // The command is quoted twice over: the path stands in quotes in case it holds spaces, and JSON
  // escapes those quotes. The file itself reads "UninstallString": "\"BIN/orrin_install\"
  // --uninstall", with the bin folder for BIN.
  EXPECT_NE(record.find("\"UninstallString\": \"\\\"" + bin + "/orrin_install\\\" --uninstall\""), std::string::npos)
      << record;
  // The stand-in's shell makes the file before it writes the line.
  for (int i = 0; i < 250 && testing::slurp(at("app-started")).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(testing::slurp(at("app-started")), "\n");

  // Again, without the log-in entry: it is taken away.
  auto again = install({"--from", release, "--no-startup", "--checkout", "/src/marrowgate"});
  ASSERT_EQ(again.exitCode, 0) << again.out;
  EXPECT_NE(again.out.find("install: no autostart entry (--no-startup)\n"), std::string::npos);
  EXPECT_NE(again.out.find("install: updates from the checkout /src/marrowgate\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(at(".config/autostart/marrowgate.desktop")));
  EXPECT_EQ(testing::slurp(bin + "/checkout.txt"), "/src/marrowgate\n");

  // Files for the uninstall to tell apart. The board, the screenshot and the log are Marrowgate's
  // own; mine.txt is not, and has to outlive --remove-data, which also means that the .marrowgate
  // folder itself stays.
  writeFile(at(".marrowgate/board.json"), "{}");
  writeFile(at(".marrowgate/shots/a.png"), "png");
  writeFile(at(".marrowgate/mine.txt"), "the user's own");
  writeFile(at(".marrowgate/update.log"), "update: done\n");
  // The window's web engine keeps its storage and cache beside the app.
  writeFile(at(".local/share/marrowgate/storage/localstorage.sqlite3"), "kept by the window");
  writeFile(at(".local/share/marrowgate/hsts-storage.sqlite"), "kept by the window");
  writeFile(at(".cache/marrowgate/WebKitCache/Version 16/salt"), "kept by the window");
  auto removed = install({"--uninstall", "--remove-data"});
  ASSERT_EQ(removed.exitCode, 0) << removed.out;
  EXPECT_EQ(removed.out,
            "uninstall: removed the app from " + app +
                "\n"
                "uninstall: removed the applications menu and autostart entries\n"
                "uninstall: removed the uninstall entry\n"
                "uninstall: removed the programs from " +
                bin +
                "\n"
                "uninstall: deleted the board, the logs, the screenshots and the session registrations in " +
                at(".marrowgate") +
                "\n"
                "uninstall: deleted the window's own data in " +
                at(".local/share/marrowgate") +
                "\n"
                "uninstall: deleted the window's own data in " +
                at(".cache/marrowgate") +
                "\n"
                "uninstall: done\n");
  EXPECT_FALSE(fs::exists(app));
  EXPECT_FALSE(fs::exists(bin));
  EXPECT_FALSE(fs::exists(at(".local/share/applications/marrowgate.desktop")));
  // The folder as a whole must be gone, which covers the uninstall record and the web engine's
  // storage as well as the app.
  EXPECT_FALSE(fs::exists(at(".local/share/marrowgate")));
  EXPECT_FALSE(fs::exists(at(".marrowgate/board.json")));
  EXPECT_FALSE(fs::exists(at(".marrowgate/update.log")));
  EXPECT_FALSE(fs::exists(at(".cache/marrowgate")));
  EXPECT_EQ(testing::slurp(at(".marrowgate/mine.txt")), "the user's own");
}

TEST_F(OrrinInstall, PlacesRunnableFilesWhateverRightsTheyCameWith_AndNeverOnesThatCannotRun) {
  // A downloaded release: every file readable and writable by the user
  // alone, as the window's download writes them.
  for (const auto& entry : fs::recursive_directory_iterator(release)) {
    // Mode 0600 takes the right to execute from the programs, so an installer that merely copied
    // the modes would place files that cannot run.
    if (entry.is_regular_file()) fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write);
  }
  auto installed = install({"--from", release});
  ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
  const std::string app = at(".local/share/marrowgate/app"), bin = at(".marrowgate/bin");
  // Neither mode equals the 0600 set above, so both can only come from the installer: 0755 for
  // what is run, 0644 for what is read.
  const auto runnable = fs::perms(0755), readable = fs::perms(0644);
  for (const char* program : {"orrin", "orrin_register", "orrin_quiet", "orrin_windows", "orrin_update", "orrin_serve",
                              "orrin_wake", "orrin_install", "orrin_quietw"}) {
    EXPECT_EQ(fs::status(bin + "/" + program).permissions(), runnable) << program;
    EXPECT_EQ(testing::runProcess(bin + "/" + program, {}).exitCode, 0) << program;
  }
  EXPECT_EQ(fs::status(app + "/marrowgate").permissions(), runnable);
  EXPECT_EQ(fs::status(app + "/marrowgate.svg").permissions(), readable);
  EXPECT_EQ(fs::status(app + "/skills/marrowgate/SKILL.md").permissions(), readable);

  // A release whose programs or app cannot run replaces nothing.
  const std::string before = testing::slurp(bin + "/orrin");
  struct Broken {
    std::string what, orrin, app, says;
  };
  // In the first case orrin is plain text that the system cannot execute; in the second the app
  // exits 1 even for --version. The expected paths differ: a bad program is named at its final
  // place in bin, a bad app in the app.new folder, where it is tried before it replaces the old
  // one.
  for (const Broken& broken : {Broken{"programs", "not a program", std::string(kStandInApp), bin + "/orrin"},
                               Broken{"app", "#!/bin/sh\n", "#!/bin/sh\nexit 1\n", app + ".new/marrowgate"}}) {
    const std::string otherBuild = temp / ("build-" + broken.what), otherRelease = temp / ("release-" + broken.what);
    testing::writeStandInBuild(otherBuild, broken.orrin, broken.app);
    ASSERT_EQ(testing::makeRelease(otherBuild, otherRelease, temp / "key.pem").exitCode, 0);
    auto refused = install({"--from", otherRelease});
    EXPECT_EQ(refused.exitCode, 2) << broken.what;
    EXPECT_NE(refused.out.find(broken.says), std::string::npos) << refused.out;
    EXPECT_TRUE(refused.out.ends_with(" Nothing was changed.\n")) << refused.out;
    EXPECT_EQ(testing::slurp(bin + "/orrin"), before) << broken.what;
    EXPECT_EQ(testing::slurp(bin + "/orrin_wake"), before) << broken.what;
    EXPECT_EQ(testing::slurp(app + "/marrowgate"), kStandInApp) << broken.what;
    EXPECT_FALSE(fs::exists(app + ".new")) << broken.what;
    EXPECT_EQ(testing::runProcess(bin + "/orrin", {}).exitCode, 0) << broken.what;
  }
}

// Checking a release and copying it are two moments, and a file can change between them. This test
// makes that happen at a known point and expects the installer to judge the bytes it placed, then
// put the old programs back.
TEST_F(OrrinInstall, WhatIsPlacedIsWhatTheManifestSigned_WhateverHappensToTheReleaseAfterItsCheck) {
  const std::string channelBuild = MARROWGATE_CHANNEL_BUILD;
  if (channelBuild.empty()) GTEST_SKIP() << "built without the window host and its test channel build";
  // A release signed with the key the channel build trusts.
  const std::string signed_ = temp / "signed", manifest = signed_ + "/release-files.json";
  ASSERT_EQ(
      testing::makeRelease(build, signed_, std::string(MARROWGATE_SOURCE_DIR) + "/tests/release/test_channel_key.pem")
          .exitCode,
      0);
  // The channel build is needed because the plain build has no key and refuses any manifest. Its
  // orrin program does the installing here, through its install command.
  const std::string installer = channelBuild + "/src/orrin";
  auto first = testing::runProcess("/usr/bin/env",
                                   installCommand(installer, {"install", "--from", signed_, "--manifest", manifest}));
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  const std::string bin = at(".marrowgate/bin"), before = testing::slurp(bin + "/orrin");

  // Again, held right after the release was checked, as the old programs
  // are set aside: then the release's program changes, keeping its size.
  testing::ProcessOptions options;
  // The stall helper lets the program go on when its own standard input ends, so the input has to
  // stay open until the release has been changed.
  options.keepInputOpen = true;
  // The helper's first argument is the ending of the rename target to stop at, here the old orrin
  // being moved to orrin.old. The program it traces is env, which replaces itself with the
  // installer in the same process, so the trace carries over.
  std::vector<std::string> stalled{"orrin.old", "/usr/bin/env"};
  for (auto& word : installCommand(installer, {"install", "--from", signed_, "--manifest", manifest})) {
    stalled.push_back(std::move(word));
  }
  testing::BackgroundProcess again(MARROWGATE_STALL_AT_RENAME, stalled, options);
  for (int i = 0; i < 1000 && again.err().find("stalled") == std::string::npos; ++i) usleep(10'000);
  ASSERT_NE(again.err().find("stalled"), std::string::npos) << again.err();
  std::string changed = testing::slurp(signed_ + "/bin/orrin");
  // Swaps the last byte for a different one, a line end for a space or anything else for a line
  // end. The size stays the same, so a check of sizes alone would not notice.
  changed.back() = changed.back() == '\n' ? ' ' : '\n';
  writeFile(signed_ + "/bin/orrin", changed);
  again.closeInput();
  auto refused = again.wait();
  ASSERT_TRUE(refused);
  // The helper exits as the traced program did, so this 2 is the installer's own code.
  EXPECT_EQ(refused->exitCode, 2) << refused->out;
  EXPECT_NE(refused->out.find("install: " + bin + "/orrin does not match the signed manifest. Nothing was changed.\n"),
            std::string::npos)
      << refused->out;
  EXPECT_EQ(testing::slurp(bin + "/orrin"), before);
  EXPECT_EQ(testing::slurp(bin + "/orrin_wake"), before);
}

TEST_F(OrrinInstall, WithoutADesktopTheBoardServerRunsInsteadOfTheWindow) {
  // An empty DISPLAY, with WAYLAND_DISPLAY already absent, is what the installer takes for no
  // desktop.
  display = "";
  port = std::to_string(testing::freePort());
  // A release of the real programs, with a window host that could not run
  // here (its libraries missing, say): it is never needed.
  const std::string real = temp / "real-build", realRelease = temp / "real-release";
  testing::writeStandInBuild(real, "",
                             "#!/bin/sh\n[ \"$1\" = --version ] && exit 127\necho \"$@\" > \"$HOME/app-started\"\n");
  // Only orrin is replaced by the real program, yet the server expected to run is orrin_serve: the
  // installer places orrin under that name too.
  fs::copy_file(std::string(MARROWGATE_BIN_DIR) + "/orrin", real + "/src/orrin", fs::copy_options::overwrite_existing);
  ASSERT_EQ(testing::makeRelease(real, realRelease, temp / "key.pem").exitCode, 0);
  const std::string server = at(".marrowgate/bin/orrin_serve");
  // Speaks HTTP through /dev/tcp, a feature of bash that a plain sh may lack. When nothing
  // listens, the exec fails and the exit code is not 0; Connection: close makes the server hang
  // up, so that cat ends.
  auto health = [&] {
    return testing::runProcess("/bin/bash",
                               {"-c", "exec 3<>/dev/tcp/127.0.0.1/" + port +
                                          " && printf 'GET /v1/health HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\nConnection: "
                                          "close\\r\\n\\r\\n' >&3 && cat <&3"});
  };
  // Kills what still runs when the test ends, also when an ASSERT returns early. It looks the
  // servers up by program path at that moment, since the second install replaces the process and
  // an id kept from the first would be stale.
  struct EndServers {
    std::string program;
    ~EndServers() {
      for (int pid : platform::processesRunning(program)) ::kill(pid, SIGKILL);
    }
  } ended{server};
  auto installed = install({"--from", realRelease});
  ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
  const auto servers = platform::processesRunning(server);
  EXPECT_NE(
      installed.out.find("install: no desktop here (DISPLAY and WAYLAND_DISPLAY are not set), so the window "
                         "was not started; the board server runs on its own: " +
                         server + " (after a restart, start it again with: '" + server + "' --port " + port + " &)\n"),
      std::string::npos)
      << installed.out;
  EXPECT_EQ(installed.out.find("install: started"), std::string::npos) << installed.out;
  ASSERT_EQ(servers.size(), 1u);
  auto answered = health();
  EXPECT_TRUE(answered.out.starts_with("HTTP/1.1 200")) << answered.out << answered.err;
  EXPECT_TRUE(testing::slurp(at("app-started")).empty()) << "the window was started";

  // Installed again, as an update is: the running server makes way for the
  // new one.
  auto again = install({"--from", realRelease});
  ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
  const auto newer = platform::processesRunning(server);
  ASSERT_EQ(newer.size(), 1u);
  // Both lists hold one process id, so a difference means that the old server ended and another
  // took its place on the same port.
  EXPECT_NE(newer, servers);
  answered = health();
  EXPECT_TRUE(answered.out.starts_with("HTTP/1.1 200")) << answered.out << answered.err;

  // Uninstalled, it ends: nothing serves the board from programs that are gone.
  auto removed = install({"--uninstall"});
  ASSERT_EQ(removed.exitCode, 0) << removed.out;
  EXPECT_TRUE(platform::processesRunning(server).empty());
  EXPECT_NE(health().exitCode, 0);

  // Nothing is said to run that ended: the stand-in's orrin_serve ends at
  // once.
  auto stopped = install({"--from", release});
  // Code 2 does not always mean that nothing was changed: here the files are in place and only the
  // server failed to stay up.
  EXPECT_EQ(stopped.exitCode, 2);
  EXPECT_NE(
      stopped.out.find("install: Installed, but there is no desktop here for the window, and " + server +
                       " did not keep running. Run it yourself to see why: '" + server + "' --port " + port + "\n"),
      std::string::npos)
      << stopped.out;
}

TEST_F(OrrinInstall, RefusesAndChangesNothing) {
  // The app is running: its claim to be the only instance is held.
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  {
    // The claim is taken in the test's own process, which is why XDG_RUNTIME_DIR was set above: it
    // must point to the folder the installer is given. The claim ends with this block, before the
    // cases below need the name free.
    auto claim = platform::AppInstance::claim(kAppInstanceName);
    ASSERT_TRUE(claim);
    for (const char* verb : {"install", "uninstall"}) {
      auto running = install(std::string(verb) == "install" ? std::vector<std::string>{"--from", release}
                                                            : std::vector<std::string>{"--uninstall"});
      EXPECT_EQ(running.exitCode, 1) << verb;
      EXPECT_EQ(running.out, std::string(verb) +
                                 ": Marrowgate is running and did not quit when asked. Quit it first: choose Quit in "
                                 "its settings, or in the menu of its tray icon. Then run this again. Nothing was "
                                 "changed.\n");
      // It was asked.
      EXPECT_TRUE(claim->takeHandOvers().quit) << verb;
    }
  }
  // Another user made the claim's folder first, or it is open to others:
  // no instance can be claimed there, and the installer cannot tell whether
  // the app runs.
  const std::string foreign = runtime + "/marrowgate";
  // The first pass opens the folder to others (mode 0777); the second gives it to another user.
  // The folder is removed after each pass, so the next starts with a new one.
  for (bool otherUser : {false, true}) {
    if (otherUser && ::getuid() != 0) continue;  // only root can give a folder away
    fs::create_directories(foreign);
    if (otherUser) {
      ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    } else {
      fs::permissions(foreign, fs::perms::all);
    }
    EXPECT_FALSE(platform::AppInstance::claim(kAppInstanceName)) << otherUser;
    // Not being able to tell counts as held, although the claim itself failed just above. The
    // installer therefore refuses rather than replace an app that may be running.
    EXPECT_TRUE(platform::AppInstance::isHeld(kAppInstanceName)) << otherUser;
    auto refused = install({"--from", release});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "install: " + foreign +
                               " belongs to another user or is open to others, so whether Marrowgate runs cannot be "
                               "told. Remove it, or set XDG_RUNTIME_DIR to a folder of your own. Nothing was "
                               "changed.\n");
    fs::remove_all(foreign);
  }
  unsetenv("XDG_RUNTIME_DIR");

  // A build with no channel has no key: every manifest is refused.
  auto unsigned_ = install({"--from", release, "--manifest", release + "/release-files.json"});
  EXPECT_EQ(unsigned_.exitCode, 2);
  EXPECT_EQ(unsigned_.out, "install: " + release + "/release-files.json is not signed by Marrowgate's key.\n");

  // Damages the shared release, so it has to come after the cases that need it whole.
  fs::remove(release + "/bin/orrin_quietw");
  auto incomplete = install({"--from", release});
  EXPECT_EQ(incomplete.exitCode, 2);
  EXPECT_EQ(incomplete.out, "install: " + release + " is not a Marrowgate release folder: " + release +
                                "/bin/orrin_quietw is missing. Get the setup program again from whoever made this "
                                "build.\n");

  auto stray = install({"now"});
  EXPECT_EQ(stray.exitCode, 2);
  EXPECT_TRUE(stray.err.starts_with("Unexpected argument: now\n\nUsage: orrin_install [--from DIR]")) << stray.err;
  // The home was empty when the test began, so these two checks cover the refusals above together:
  // none of them left a program, an app or a record behind.
  EXPECT_FALSE(fs::exists(at(".marrowgate")));
  EXPECT_FALSE(fs::exists(at(".local")));
}

}  // namespace
}  // namespace marrowgate
