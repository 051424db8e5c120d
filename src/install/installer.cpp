/*
 * Installs a release folder for the user, and removes such an install again. Installing prepares
 * the new app beside the old one, places the programs, checks both and then swaps the app in; a
 * failed check or swap puts the old programs back, while a later failure leaves the new files
 * where they are. The record of the checkout, skills, shortcuts, uninstall entry and start follow.
 * Uninstalling settles its questions and the Claude Code entries before it deletes anything of the
 * app, and hands files it could not delete to the host's clean-up. Progress goes out through
 * context.line.
 */
#include "install/installer.h"

#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "claude/connect.h"
#include "claude/connect_host.h"
#include "claude/skills.h"
#include "core/base/file_error.h"
#include "core/release/file_hash.h"
#include "core/release/program_details.h"
#include "core/release/program_version.h"
#include "core/release/release_channel.h"
#include "core/release/release_manifest.h"
#include "install/anything_at.h"
#include "install/prepared_folder.h"
#include "install/program_files.h"
#include "install/retry_patiently.h"
#include "install/uninstall_files.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/texts.h"
#include "util/file_path.h"
#include "util/text.h"

namespace marrowgate {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

std::string advice() {
  const auto& channel = builtReleaseChannel();
  return channel ? fmt::format("Download the setup program from {}.", channel->site())
                 : "Get the setup program again from whoever made this build.";
}

// Without an explicit folder, the place of the running program decides: /r/setup with /r/app
// beside it gives /r, and /r/bin/setup without /r/bin/app gives /r as well. The parent is returned
// unchecked; installRelease then looks for the files it needs there.
std::string releaseFolderOf(const InstallOptions& options, const std::string& programPath) {
  if (options.from) return *options.from;
  const std::string folder = platform::folderOf(programPath);
  std::error_code ignored;
  if (fs::is_directory(util::pathOf(platform::joinPath(folder, "app")), ignored)) return folder;
  return platform::folderOf(folder);
}

// Just the whole word counts, in any case and with blanks around it: " YES " agrees, while "y", a
// bare Enter and the end of input all decline. The questions asked with it are about deleting, so
// doubt keeps things.
bool answeredYes(InstallContext& context) {
  auto answer = context.host.readLine();
  return answer && util::asciiLower(util::trim(*answer)) == "yes";
}

Result<Done> writeShortcutLine(InstallContext& context, const platform::Shortcut& shortcut, std::string_view label) {
  // The folder of an entry may not exist yet for this user, so it is made first. The line is
  // reported after the write succeeded.
  std::error_code error = platform::createFolders(platform::folderOf(shortcut.path));
  if (error) return fileFailure(fmt::format("Could not make the folder for {}", shortcut.path), error);
  auto written = context.host.writeShortcut(shortcut);
  if (!written) return written;
  context.line(fmt::format("{}, {}", label, shortcut.path));
  return Done{};
}

Result<Done> deleteIfThere(const std::string& path) {
  std::error_code error;
  // A path with nothing at it is a success, so an install or uninstall can be repeated. The
  // removal is not recursive: a folder with content gives an error.
  if (anythingAt(path)) fs::remove(util::pathOf(path), error);
  if (error) return fileFailure(fmt::format("Could not delete {}", path), error);
  return Done{};
}

// The placed programs must be the release's own, as signed, before they
// replace anything for good: the copies are what runs, whatever happened to
// the release's files since they were checked.
Result<Done> checkPlacedPrograms(const std::string& storeBin, const ReleaseManifest& manifest) {
  for (const auto& name : {programFiles().front(), programFiles().back()}) {
    const ReleaseFile* file = manifest.file("bin/" + name);
    const std::string placed = platform::joinPath(storeBin, name);
    auto digest = sha256OfFile(placed);
    // A name the manifest does not list and a file that cannot be hashed count as a mismatch too;
    // the null test has to come before the digest is compared.
    if (file == nullptr || !digest || *digest != file->sha256) {
      return Failure::invalid(fmt::format("{} does not match the signed manifest.", placed));
    }
  }
  return Done{};
}

// Whether the new app, still beside its folder, and the new programs run,
// before the old ones go: a release that cannot run never replaces one that
// can. Without a desktop the app is not started (and its libraries may be
// missing): only the programs are.
asio::awaitable<Result<Done>> checkNewProgramsRun(InstallContext& context, std::string preparedApp,
                                                  std::optional<std::string> placedBin) {
  std::vector<std::string> programs;
  if (platform::hasDesktop(context.environment)) {
    // The configured app path still points at the old app, so only its file name is used, looked
    // up in the prepared folder.
    programs.push_back(
        platform::joinPath(preparedApp, util::textOf(util::pathOf(context.places.user.appProgram).filename())));
  }
  // Without a placed folder the store's programs are not new, and there is nothing to try. The
  // first program that fails ends the check.
  if (placedBin) programs.push_back(platform::joinPath(*placedBin, programFiles().front()));
  for (const std::string& program : programs) {
    auto checking = context.host.checkProgram(program);
    auto checked = co_await std::move(checking);
    if (!checked) co_return checked;
  }
  co_return Done{};
}

// Puts the old programs back where new ones were placed: what then stays,
// in words, or why they could not all be put back.
std::string putBackOldPrograms(const std::optional<ProgramsInstall>& programs, std::string stays) {
  // With nothing placed there is nothing to restore. When a restore fails, its message takes the
  // place of the reassuring words, so the user is not told that nothing changed.
  if (!programs) return stays;
  auto restored = programs->restore();
  return restored ? stays : restored.failure().message;
}

}  // namespace

// The options and the context are held by reference across every wait, so the caller must keep
// both alive until the coroutine has ended.
asio::awaitable<Result<Done>> installRelease(const InstallOptions& options, InstallContext& context) {
  const InstallPlaces& places = context.places;
  const std::string release = releaseFolderOf(options, context.programPath);
  const std::string appFolder = places.user.appFolder;
  const std::string storeBin = places.store.binFolder();
  for (const std::string& required :
       {"app/" + platform::programFileName("marrowgate"), "bin/" + platform::programFileName("orrin"),
        "bin/" + platform::programFileName("orrin_quietw")}) {
    // The names above use forward slashes and are turned into the platform's form here. This runs
    // before anything is written, so a wrong folder leaves the system as it was.
    const std::string path = platform::joinPath(release, platform::nativeRelativePath(required));
    if (!anythingAt(path)) {
      co_return Failure::invalid(
          fmt::format("{} is not a Marrowgate release folder: {} is missing. {}", release, path, advice()));
    }
  }
  std::optional<ReleaseManifest> manifest;
  if (options.manifest) {
    auto read = readReleaseManifest(*options.manifest);
    if (!read) co_return read.failure();
    // The signature is checked before any entry of the manifest is used.
    if (!read->verify(context.host.publicKey)) {
      co_return Failure::invalid(fmt::format("{} is not signed by Marrowgate's key.", *options.manifest));
    }
    manifest = std::move(read).value();
  }

  RetryNotice retrying = [&](const Failure& failure, std::chrono::milliseconds pause) {
    context.line(fmt::format("{} Trying again in {} ms.", failure.message, pause.count()));
  };
  // The lambda's captures live in this function object and not in the coroutine it starts, so the
  // object must stay in scope until the retries are over.
  std::function<asio::awaitable<Result<Done>>()> prepare = [&]() -> asio::awaitable<Result<Done>> {
    if (manifest) co_return prepareListedFolder(release, appFolder, *manifest);
    co_return prepareFolder(platform::joinPath(release, "app"), appFolder);
  };
  auto preparing = retryPatiently<Done>(prepare, retrying);
  auto prepared = co_await std::move(preparing);
  // So far only the folder beside the app was touched, which is why the message can promise this.
  if (!prepared) co_return Failure{prepared.failure().kind, prepared.failure().message + " Nothing was changed."};

  const std::string releaseBin = platform::joinPath(release, "bin");
  std::optional<ProgramsInstall> programs;
  // When the release's bin folder is the store's own, nothing is copied and "programs" stays
  // empty. That emptiness steers the rest: no hash check, no trial run of the programs, nothing to
  // restore, and a size measured on disk.
  if (!platform::isSameFolder(releaseBin, storeBin)) {
    auto begun = beginProgramsInstall(releaseBin, storeBin);
    if (!begun) {
      // From here until the swap, each failing way out discards the prepared app folder.
      discardPreparedFolder(appFolder);
      co_return begun.failure();
    }
    programs = std::move(begun).value();
  }
  // Hashes come before the trial run, so a placed program found to differ from the manifest is not
  // started.
  Result<Done> placedRight = manifest && programs ? checkPlacedPrograms(storeBin, *manifest) : Result<Done>(Done{});
  if (placedRight) {
    // The prepared app lies beside the real folder under the suffix ".new": for /x/app it is
    // /x/app.new.
    auto running = checkNewProgramsRun(context, appFolder + ".new",
                                       programs ? std::optional<std::string>(storeBin) : std::nullopt);
    placedRight = co_await std::move(running);
  }
  if (!placedRight) {
    discardPreparedFolder(appFolder);
    // putBackOldPrograms does the restoring as well as the wording; taking it out of this message
    // would leave the new programs in place beside the old app.
    co_return Failure{placedRight.failure().kind,
                      placedRight.failure().message + " " + putBackOldPrograms(programs, "Nothing was changed.")};
  }
  std::function<asio::awaitable<Result<Done>>()> swap = [&] { return swapPreparedFolder(appFolder); };
  auto swapping = retryPatiently<Done>(swap, retrying);
  auto swapped = co_await std::move(swapping);
  if (!swapped) {
    discardPreparedFolder(appFolder);
    // The programs go back whichever way the swap failed, so that they match the old app. Whether
    // the app folder exists then tells if the swap stopped before or after the old one was moved
    // away.
    const std::string programsOutcome = putBackOldPrograms(programs, "The old programs stay.");
    co_return Failure::io(fmt::format(
        "{} {} {}", swapped.failure().message,
        anythingAt(appFolder) ? "The old app stays."
                              : "The old app is not in place; the update puts it back or the next install does.",
        programsOutcome));
  }
  std::uint64_t placedBytes = 0;
  context.line(fmt::format("the app into {}", appFolder));
  if (programs) {
    // Only after the swap has succeeded is the programs' install finished; the failures below no
    // longer call for a restore.
    programs->finish();
    placedBytes = programs->bytes();
    context.line(fmt::format("{} programs into {}", programs->count(), storeBin));
  } else {
    // Turned into bytes so that both branches feed the same sum below: 300 KB become 307200 bytes,
    // which round up to 300 again.
    placedBytes = sizeInKilobytes({storeBin}) * 1024;
    context.line(fmt::format("the programs are already in {}", storeBin));
  }

  const std::string checkoutRecord = places.store.checkoutRecordFile();
  if (options.checkout) {
    if (auto error = platform::writeFileAtomically(checkoutRecord, *options.checkout + "\n")) {
      co_return fileFailure("Could not record the checkout", error);
    }
    context.line(fmt::format("updates from the checkout {}", *options.checkout));
  } else {
    // A record left by an earlier install from a checkout would contradict the line reported next,
    // so it goes.
    auto deleted = deleteIfThere(checkoutRecord);
    if (!deleted) co_return deleted.failure();
    // A build made without a release channel has nowhere to look for updates.
    context.line(builtReleaseChannel() ? "updates from published releases"
                                       : "no updates: this build has no release channel");
  }

  // The shipped skills are the "skills" folder of the app folder.
  claude::refreshMarrowgateSkills(appFolder, context.environment, places.store,
                                  [&](std::string text) { context.line(text); });

  const std::string appProgram = places.user.appProgram;
  const std::string icon = platform::joinPath(appFolder, "marrowgate.svg");
  // The values are matched by position, so two swapped strings would still compile. The fourth
  // holds the program's arguments: empty here, "--tray" for the autostart entry.
  platform::Shortcut menu{places.user.startMenuShortcut,
                          "Marrowgate",
                          appProgram,
                          "",
                          places.store.home(),
                          "Marrowgate: one window for everything that needs you",
                          icon};
  auto written = writeShortcutLine(context, menu, "an applications menu entry");
  if (!written) co_return written.failure();
  if (options.startup) {
    platform::Shortcut startup{places.user.startupShortcut, "Marrowgate", appProgram, "--tray", places.store.home(),
                               "Marrowgate, in the tray",   icon};
    written = writeShortcutLine(context, startup, "an autostart entry, which starts Marrowgate in the tray");
    if (!written) co_return written.failure();
  } else {
    // Installing again with --no-startup thus also takes away the autostart entry an earlier
    // install made.
    auto deleted = deleteIfThere(places.user.startupShortcut);
    if (!deleted) co_return deleted.failure();
    context.line("no autostart entry (--no-startup)");
  }

  // The path in UninstallString is quoted because it may contain spaces. The two flags are 32-bit
  // numbers, not texts.
  platform::UninstallValues values = {
      {"DisplayName", std::string("Marrowgate")},
      {"DisplayVersion", std::string(kProgramVersion)},
      {"Publisher", std::string(kCompanyName)},
      {"DisplayIcon", appProgram},
      {"InstallLocation", appFolder},
      {"UninstallString", fmt::format("\"{}\" --uninstall", places.installer)},
      {"NoModify", std::uint32_t{1}},
      {"NoRepair", std::uint32_t{1}},
  };
  // The programs' bytes are rounded up to whole kilobytes: 2048 bytes give 2 and 2049 give 3.
  const std::uint64_t kilobytes = sizeInKilobytes({appFolder}) + (placedBytes + 1023) / 1024;
  // A size of zero is left out of the entry rather than shown. The 32-bit value has room for just
  // under 4 TB, counted in kilobytes.
  if (kilobytes > 0) values.emplace_back("EstimatedSize", static_cast<std::uint32_t>(kilobytes));
  auto entry = context.host.writeUninstallEntry(values);
  if (!entry) co_return entry.failure();
  context.line(fmt::format("the uninstall entry, Marrowgate {}", kProgramVersion));

  // Everything is in place by now. A failed start still returns a failure, but its text begins
  // with "Installed, but" and nothing is undone.
  if (platform::hasDesktop(context.environment)) {
    if (!context.host.startApp(appProgram, places.store.home())) {
      co_return Failure::io(
          fmt::format("Installed, but {} did not start. Start it from the applications menu.", appProgram));
    }
    context.line(fmt::format("started {}", appProgram));
  } else {
    // With no desktop to show the window on, agents still need the board
    // server.
    const std::string server = platform::joinPath(storeBin, platform::programFileName("orrin_serve"));
    // The server gets the port that the closing lines also name, so what the user reads matches
    // what was started.
    std::vector<std::string> command{server, "--port", std::to_string(context.port)};
    auto starting = context.host.startBoardServer(command, places.store.home());
    const bool serving = co_await std::move(starting);
    if (!serving) {
      co_return Failure::io(fmt::format(
          "Installed, but there is no desktop here for the window, and {} did not keep running. Run it yourself to "
          "see why: {} --port {}",
          server, platform::texts::commandOf(server), context.port));
    }
    context.line(
        fmt::format("no desktop here (DISPLAY and WAYLAND_DISPLAY are not set), so the window was not started; the "
                    "board server runs on its own: {} (after a restart, start it again with: {} --port {} &)",
                    server, platform::texts::commandOf(server), context.port));
  }
  const std::string orrin = platform::joinPath(storeBin, platform::programFileName("orrin"));
  context.line(fmt::format("next: to connect Claude Code, run in {}: {} connect", platform::texts::kCommandShell,
                           platform::texts::commandOf(orrin)));
  const auto& channel = builtReleaseChannel();
  // The port fills both addresses through {0}; the pointer to the site is added only when the
  // build has a release channel.
  context.line(fmt::format(
      "next: other programs connect over MCP at http://127.0.0.1:{0}/mcp, over REST at http://127.0.0.1:{0}/v1, or "
      "with the orrin command{1}",
      context.port, channel ? "; see " + channel->site() : ""));
  context.line("done");
  co_return Done{};
}

asio::awaitable<Result<Done>> uninstallRelease(const InstallOptions& options, InstallContext& context) {
  const InstallPlaces& places = context.places;
  const std::string home = places.store.home();
  // The option answers the question in advance. Without it and without a terminal nothing is
  // asked, and the data stays.
  bool removeData = options.removeData;
  if (!removeData && context.host.canAsk()) {
    context.prompt(
        fmt::format("Also delete your board, logs, screenshots and session registrations in {}? Type yes "
                    "to delete them, or press Enter to keep them: ",
                    home));
    removeData = answeredYes(context);
  }

  // With neither the option nor someone to ask, Claude Code's settings are left alone; the scan at
  // the end then names the files that still mention Marrowgate.
  if (options.disconnect || context.host.canAsk()) {
    std::vector<claude::DisconnectPlan> plans;
    for (const auto& environment : claude::claudeEnvironments(context.environment, places.store)) {
      claude::SystemConnectHost connectHost(environment, places.skillsFolder);
      auto plan = co_await claude::planDisconnect(environment, places.store, connectHost);
      // An environment whose plan fails or has nothing to remove is passed over, and the uninstall
      // goes on.
      if (plan && plan->needsAnything()) plans.push_back(std::move(*plan));
    }
    // Stays true when the option already decided, or when there are no plans and the loop below
    // does nothing.
    bool take = true;
    if (!plans.empty() && !options.disconnect) {
      context.line("orrin connect added these to Claude Code:");
      for (const auto& plan : plans) {
        for (const auto& text : plan.lines()) context.line(text);
      }
      context.prompt("Remove them too? Type yes to remove them, or press Enter to keep them: ");
      take = answeredYes(context);
    }
    if (take) {
      for (const auto& plan : plans) {
        // The host used for planning ended with its turn of the loop, so each plan gets a new one
        // for its own environment. This runs while the programs still exist: if a later step
        // fails, the entries taken out here do not point at missing files.
        claude::SystemConnectHost connectHost(plan.environment, places.skillsFolder);
        auto failures = co_await claude::disconnect(plan, connectHost, [&](std::string text) { context.line(text); });
        // Failures here are reported and do not stop the uninstall.
        for (const auto& failure : failures) context.line(failure.message);
        for (const auto& note : plan.notes) context.line(note);
      }
    }
  }

  const std::string appFolder = places.user.appFolder;
  // The ".old" and ".new" folders can remain from an install that was cut short. Removing a folder
  // that does not exist is no error, so all three are simply tried.
  for (const std::string& folder : {appFolder, appFolder + ".old", appFolder + ".new"}) {
    std::error_code error;
    fs::remove_all(util::pathOf(folder), error);
    if (error) co_return fileFailure(fmt::format("Could not remove {}", appFolder), error);
  }
  context.line(fmt::format("removed the app from {}", appFolder));
  for (const auto& shortcut : {places.user.startMenuShortcut, places.user.startupShortcut}) {
    auto deleted = deleteIfThere(shortcut);
    if (!deleted) co_return deleted.failure();
  }
  context.line("removed the applications menu and autostart entries");
  auto entry = context.host.deleteUninstallEntry();
  if (!entry) co_return entry.failure();
  context.line("removed the uninstall entry");

  const std::string storeBin = places.store.binFolder();
  // The two text files are named along with the programs because they lie in the same folder. The
  // result lists what could not be deleted, which is not a failure yet.
  auto left = removePrograms(
      storeBin, {platform::joinPath(storeBin, "wicker-sdk.txt"), platform::joinPath(storeBin, "checkout.txt")});
  if (!left) co_return left.failure();
  std::vector<std::string> running;
  for (const auto& path : *left) {
    // The uninstaller's own file, or its ".old" copy, may well remain because it is running now,
    // so it is not reported. If its own file and orrin_serve are left, the line counts one and
    // names orrin_serve; the clean-up below still receives both.
    if (path != context.programPath && path != context.programPath + ".old") running.push_back(path);
  }
  if (running.empty()) {
    context.line(fmt::format("removed the programs from {}", storeBin));
  } else {
    context.line(fmt::format("removed the programs from {}, except {} still running, deleted once they stop: {}",
                             storeBin, running.size(), fmt::join(running, ", ")));
  }

  if (removeData) {
    auto removed = removeUserData(places.store);
    if (!removed) co_return removed.failure();
    context.line(fmt::format("deleted the board, the logs, the screenshots and the session registrations in {}", home));
    // The app folder and the uninstall entry are gone: what is left there
    // is the window's own data.
    for (const auto& folder : places.user.windowDataFolders) {
      // A window data folder that was never made gets no line, so the report names just what was
      // deleted.
      if (!anythingAt(folder)) continue;
      std::error_code error;
      fs::remove_all(util::pathOf(folder), error);
      if (error) co_return fileFailure("Could not delete the window's data", error, folder);
      context.line(fmt::format("deleted the window's own data in {}", folder));
    }
  } else {
    context.line(fmt::format("kept the board, the logs, the screenshots and the session registrations in {}", home));
  }

  // The clean-up goes through these in order and removes only empty folders, so the home folder
  // comes last, after the bin folder. It is listed only when the data was deleted.
  std::vector<std::string> folders = {storeBin, platform::folderOf(appFolder)};
  if (removeData) folders.push_back(home);
  auto cleaned = context.host.cleanUpAfterExit(*left, folders);
  // Not fatal: the uninstall is otherwise complete, so the files are named for deletion by hand
  // and the remaining notes still follow.
  if (!cleaned) context.line(fmt::format("{} Delete {} by hand.", cleaned.failure().message, fmt::join(*left, ", ")));

  auto userFolder = platform::userPlacesOf(context.environment).profile;
  auto configFolder = context.environment.find("CLAUDE_CONFIG_DIR");
  // An empty profile path or an unset CLAUDE_CONFIG_DIR is passed as nothing rather than as an
  // empty path. The files found are only reported, not edited, and this comes after disconnecting,
  // so entries already taken out are not named.
  for (const auto& file : claudeSettingsNamingMarrowgate(
           userFolder.empty() ? std::nullopt : std::optional<std::string>(userFolder),
           configFolder == context.environment.end() ? std::nullopt
                                                     : std::optional<std::string>(configFolder->second))) {
    context.line(
        fmt::format("{} still names Marrowgate's hooks, MCP server or allow rule; remove those entries, or "
                    "Claude Code will look for programs that are gone",
                    file));
  }
  context.line("done");
  co_return Done{};
}

}  // namespace marrowgate
