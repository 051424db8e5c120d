/*
 * Builds the InstallHost that acts on the real system: the single-instance lock, shortcuts, the
 * uninstall entry, other processes, the terminal and the last clean-up. The operations that wait
 * are coroutines that sleep on an asio timer, so the executor can run other work meanwhile.
 * Platform error codes become a Failure whose text names the shortcut or entry concerned; simple
 * yes-or-no operations answer with a bool.
 */
#include "install/install_host.h"

#include <filesystem>
#include <iostream>

#include <fmt/format.h>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/base/file_error.h"
#include "core/release/release_channel.h"
#include "install/anything_at.h"
#include "platform/process.h"
#include "platform/single_instance.h"
#include "quiet/quiet_runner.h"
#include "util/file_path.h"

namespace marrowgate {

namespace fs = std::filesystem;

namespace {

// How long a window or a board server asked to end may take.
constexpr std::chrono::seconds kEndPatience{5};
// A board server that cannot take its port or its store ends well within
// this.
constexpr std::chrono::milliseconds kServerStartPatience{1500};

// Whether what was asked to end has ended, looked at every 100 ms within
// the patience.
boost::asio::awaitable<bool> endedWithin(std::function<bool()> ended) {
  boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor);
  // The steady clock keeps a change of the system time from stretching or cutting the wait. The
  // condition is looked at before the deadline, so something already gone costs no pause, and one
  // last look follows the final 100 ms.
  const auto deadline = std::chrono::steady_clock::now() + kEndPatience;
  while (!ended()) {
    if (std::chrono::steady_clock::now() >= deadline) co_return false;
    pause.expires_after(std::chrono::milliseconds(100));
    co_await pause.async_wait(boost::asio::use_awaitable);
  }
  co_return true;
}

}  // namespace

InstallHost InstallHost::system(const InstallPlaces& places) {
  InstallHost host;
  host.appRunning = [] { return platform::AppInstance::isHeld(kAppInstanceName); };
  host.askAppToQuit = []() -> boost::asio::awaitable<bool> {
    // A request that could not be made answers false at once, without the five-second wait.
    if (!platform::AppInstance::askToQuit(kAppInstanceName)) co_return false;
    auto quitting = endedWithin([] { return !platform::AppInstance::isHeld(kAppInstanceName); });
    co_return co_await std::move(quitting);
  };
  host.writeShortcut = [](const platform::Shortcut& shortcut) -> Result<Done> {
    if (auto error = platform::writeShortcut(shortcut)) {
      return fileFailure(fmt::format("Could not write the shortcut {}", shortcut.path), error);
    }
    return Done{};
  };
  // Copied, so that the two lambdas below own their string and the host may outlive the places it
  // was made from.
  const std::string entry = places.user.uninstallEntry;
  host.writeUninstallEntry = [entry](const platform::UninstallValues& values) -> Result<Done> {
    if (auto error = platform::writeUninstallEntry(entry, values)) {
      return fileFailure(fmt::format("Could not write the uninstall entry {}", entry), error);
    }
    return Done{};
  };
  host.deleteUninstallEntry = [entry]() -> Result<Done> {
    if (auto error = platform::deleteUninstallEntry(entry)) {
      return fileFailure(fmt::format("Could not delete the uninstall entry {}", entry), error);
    }
    return Done{};
  };
  host.startApp = [](const std::string& program, const std::string& folder) {
    return startDetached({program}, folder).ok();
  };
  host.endProgramRuns = [](std::string program) -> boost::asio::awaitable<bool> {
    // Each process is asked once, but the list is read afresh at every look, so one started
    // meanwhile counts as still running. With none running the answer is true at once.
    for (int pid : platform::processesRunning(program)) platform::askToEnd(pid);
    auto ending = endedWithin([program] { return platform::processesRunning(program).empty(); });
    co_return co_await std::move(ending);
  };
  host.startBoardServer = [](std::vector<std::string> command, std::string folder) -> boost::asio::awaitable<bool> {
    auto started = startDetached(command, folder);
    if (!started) co_return false;
    boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor, kServerStartPatience);
    // The whole 1.5 s pass even when the server ends sooner; only then does its process id tell
    // whether it stayed.
    co_await pause.async_wait(boost::asio::use_awaitable);
    co_return platform::processRuns(*started);
  };
  host.checkProgram = [](std::string program) -> boost::asio::awaitable<Result<Done>> {
    // The output is dropped: only a failure to run or the exit code decides.
    std::vector<std::string> arguments{program, "--version"};
    auto running = runQuiet(
        std::move(arguments), [](std::string_view) {}, QuietOptions{.timeout = std::chrono::seconds(20)});
    auto ran = co_await std::move(running);
    if (!ran) co_return ran.failure();
    if (ran->exitCode != 0) co_return Failure::io(fmt::format("{} does not run: exit {}.", program, ran->exitCode));
    co_return Done{};
  };
  host.canAsk = [] { return platform::standardInputIsTerminal(); };
  // A terminal outlives the programs run in it: nothing closes at the end.
  host.ownsConsoleWindow = [] { return false; };
  host.waitForEnter = [] {
    std::string ignored;
    std::getline(std::cin, ignored);
  };
  host.readLine = []() -> std::optional<std::string> {
    std::string line;
    // End of input gives nothing, while a bare Enter gives an empty string.
    if (!std::getline(std::cin, line)) return std::nullopt;
    return line;
  };
  // Here a running program's file can be deleted, so nothing waits for this
  // process to end: what could not be deleted now is tried once more.
  host.cleanUpAfterExit = [](const std::vector<std::string>& files,
                             const std::vector<std::string>& folders) -> Result<Done> {
    std::vector<std::string> left;
    for (const auto& file : files) {
      std::error_code error;
      fs::remove(util::pathOf(file), error);
      // Removing a file that is already gone sets no error, so it counts as deleted.
      if (error || anythingAt(file)) left.push_back(file);
    }
    for (const auto& folder : folders) {
      std::error_code ignored;
      // A folder that still holds something stays, without a failure. Folders are tried in the
      // given order, so one that contains another must come after it.
      if (fs::is_directory(util::pathOf(folder), ignored) && fs::is_empty(util::pathOf(folder), ignored))
        fs::remove(util::pathOf(folder), ignored);
    }
    if (!left.empty()) return Failure::io("Some files could not be deleted.");
    return Done{};
  };
  const auto& channel = builtReleaseChannel();
  host.publicKey = channel ? channel->publicKey() : "";
  return host;
}

}  // namespace marrowgate
