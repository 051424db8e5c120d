/*
 * Carries one update from the app's exit to its restart, as a coroutine that yields the exit code.
 * Both the release path and the checkout path first wait for the app to close, then try to hold
 * its port with a gap server while the slow work runs. The port is let go before the installer
 * runs or an app is started, because they may need to listen on it. Failures that fall back to the
 * old app go through startOldApp. The listener_ member records whether the port is held, so
 * releasing it twice is harmless.
 */
#include "install/updater.h"

#include <filesystem>
#include <memory>

#include <fmt/format.h>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "claude/skills.h"
#include "core/release/release_staging.h"
#include "core/store/board_file.h"
#include "install/anything_at.h"
#include "install/prepared_folder.h"
#include "install/program_files.h"
#include "platform/paths.h"
#include "server/http_listener.h"
#include "server/update_gap_server.h"
#include "util/file_path.h"
#include "util/worker_thread.h"

namespace marrowgate {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Limits both the wait to take the port and the wait to see it free again: 5 s at 50 ms a pause is
// about 100 tries.
constexpr auto kPortPatience = 5s;
constexpr auto kPortPause = 50ms;

// Suspends the coroutine instead of blocking its thread, so other work on the same executor goes
// on.
asio::awaitable<void> pause(std::chrono::milliseconds time) {
  asio::steady_timer timer(co_await asio::this_coro::executor, time);
  co_await timer.async_wait(asio::use_awaitable);
}

// Keeps references to the options and the context, so both must outlive the update. The store_
// member is declared before workingFolder_, whose initialiser reads it.
class Update {
 public:
  Update(const UpdateOptions& options, UpdateContext& context)
      : options_(options),
        context_(context),
        store_(context.places.store),
        appFolder_(platform::folderOf(options.exe)),
        workingFolder_(options.checkout.value_or(store_.home())) {}

  asio::awaitable<UpdateExit> fromRelease() {
    const bool closed = co_await appClosed("nothing installed");
    if (!closed) co_return UpdateExit::nothingDone;
    co_await holdPort();
    const std::string staged = *options_.releaseFolder;
    // Reading and hashing the release takes a while: the gap server answers
    // meanwhile.
    const Instant now = context_.clock().instant;
    // The lambda refers to locals of this coroutine; they stay alive because the frame is kept
    // while the check is awaited.
    std::function<Result<CheckedRelease>()> check = [&] {
      return holdCheckedRelease(staged, now, context_.host.publicKey, store_.updatesFolder());
    };
    auto checking = util::onWorkerThread(check);
    auto checked = co_await std::move(checking);
    if (!checked) co_return co_await refuseRelease(checked.failure());
    // Held from the check until the installer has ended, so each way out below has to call
    // release().
    CheckedRelease release = std::move(checked).value();
    say("the release matches its signed manifest, and is held");
    std::function<Result<std::string>()> copy = [&] { return release.copyInstaller(store_.updatesFolder()); };
    auto copying = util::onWorkerThread(copy);
    auto installer = co_await std::move(copying);
    if (!installer) {
      release.release();
      co_return co_await refuseRelease(installer.failure());
    }
    // Looked up before the installer runs, so that an existing startup shortcut becomes --startup
    // and a missing one --no-startup, keeping the user's present setting.
    const bool startup = anythingAt(context_.places.user.startupShortcut);
    say("installing with the release orrin_install");
    co_await releasePort();
    std::vector<std::string> arguments{"install",
                                       "--from",
                                       staged,
                                       "--manifest",
                                       platform::joinPath(staged, "release-files.json"),
                                       "--no-pause",
                                       startup ? "--startup" : "--no-startup"};
    auto running =
        context_.host.runReleaseInstall(*installer, arguments, platform::folderOf(*installer), context_.echo);
    const int code = co_await std::move(running);
    release.release();
    removeInstallerFolder(*installer);
    // A code of -1, the installer not having run at all, takes this path too.
    if (code != 0) {
      say(fmt::format("orrin_install failed (exit {}); starting the app again", code));
      co_return co_await startOldApp(UpdateExit::releaseFailed);
    }
    // Failing to delete the staged folder is only reported: the release is installed by now, so
    // the outcome stays done.
    std::error_code error;
    fs::remove_all(util::pathOf(staged), error);
    if (error) say(fmt::format("the staged release stays: {}", error.message()));
    say("done");
    co_return UpdateExit::done;
  }

  asio::awaitable<UpdateExit> fromCheckout() {
    const bool closed = co_await appClosed("nothing rebuilt");
    if (!closed) co_return UpdateExit::nothingDone;
    co_await holdPort();
    const std::string checkout = *options_.checkout;
    // Compared only when a commit was asked for. A checkout whose commit cannot be read gives an
    // empty value, which differs as well and stops the update before anything is built.
    if (options_.commit) {
      auto commit = readCheckoutCommit(checkout);
      if (commit != options_.commit) {
        say(
            fmt::format("the checkout is on {}, not the checked build {}; run tool/check.quill, then update again. "
                        "Starting the old build again.",
                        commit ? shortCommit(*commit) : "no commit", shortCommit(*options_.commit)));
        co_return co_await startOldApp(UpdateExit::wrongCommit);
      }
    }
    auto tool = context_.host.findWicker();
    if (!tool) {
      say("no Wicker tool found (MARROWGATE_WICKER, PATH, WICKER_ROOT); starting the old build again");
      co_return co_await startOldApp(UpdateExit::noWicker);
    }
    say(fmt::format("building the app with {}", *tool));
    auto building = context_.host.buildApp(*tool, checkout, context_.echo);
    const int code = co_await std::move(building);
    if (code != 0) {
      say(fmt::format("the build failed (exit {}); starting the old build again", code));
      co_return co_await startOldApp(UpdateExit::buildFailed);
    }
    const std::string buildFolder = appBuildFolderIn(checkout);
    // The new program is expected under the running one's file name: for an exe named app in any
    // folder, the file app in the build folder.
    const std::string built = platform::joinPath(buildFolder, util::textOf(util::pathOf(options_.exe).filename()));
    if (!anythingAt(built)) {
      say(fmt::format("the build left no program at {}", built));
      co_await releasePort();
      co_await clearNotice();
      co_return UpdateExit::noProgram;
    }
    // An app that runs straight from the build folder was already replaced by the build, so there
    // is nothing to copy.
    if (!platform::isSameFolder(appFolder_, buildFolder)) {
      say(fmt::format("copying the new build into {}", appFolder_));
      RetryNotice retrying = [&](const Failure& failure, std::chrono::milliseconds wait) {
        say(fmt::format("{} Trying again in {} ms.", failure.message, wait.count()));
      };
      auto replacing = replaceFolderPatiently(buildFolder, appFolder_, retrying);
      auto replaced = co_await std::move(replacing);
      if (!replaced) {
        say(fmt::format("{} Starting the old build again.", replaced.failure().message));
        co_return co_await startOldApp(UpdateExit::notReplaced);
      }
    }
    say("built; starting the new app");
    // The gap server must be off the port before the new app tries to serve on it.
    co_await releasePort();
    if (!context_.host.startApp(options_.exe, workingFolder_)) {
      say(fmt::format("could not start {}", options_.exe));
      co_await clearNotice();
      co_return UpdateExit::notStarted;
    }
    // The programs come after the app's start, so their build does not keep the app closed. A
    // failure from here on leaves the new app running beside the old programs.
    const std::string programs = programsFolderIn(checkout);
    say(fmt::format("building the programs into {}", programs));
    auto making = context_.host.buildPrograms(*tool, checkout, programs, context_.echo);
    Result<std::size_t> made = co_await std::move(making);
    // Installs only after a successful build, and overwrites the build's result, so the one check
    // below covers both steps.
    if (made) made = installPrograms(programs, store_.binFolder());
    if (!made) {
      say(fmt::format("{} The old programs stay.", made.failure().message));
      co_return UpdateExit::programsFailed;
    }
    say(fmt::format("installed {} programs into {}", *made, store_.binFolder()));
    claude::refreshMarrowgateSkills(appFolder_, context_.environment, store_, [&](std::string text) { say(text); });
    say("done");
    co_return UpdateExit::done;
  }

  // Whatever path ended the update, the port is never left held.
  asio::awaitable<void> end() { co_await releasePort(); }

 private:
  void say(std::string_view text) { context_.line(text); }

  // Whether the app closed in time; when it did not, the notice goes.
  asio::awaitable<bool> appClosed(std::string_view undone) {
    say(fmt::format("waiting for the app (pid {}) to close", options_.pid));
    if (context_.host.waitForExit(options_.pid, options_.wait)) co_return true;
    say(fmt::format("the app did not close in {} s; {}",
                    std::chrono::duration_cast<std::chrono::seconds>(options_.wait).count(), undone));
    co_await clearNotice();
    co_return false;
  }

  // Taking the port is a courtesy to sessions: when it fails, the update goes on without a gap
  // server.
  asio::awaitable<void> holdPort() {
    std::optional<UpdateNotice> notice;
    if (options_.notice) {
      auto board = BoardFile(store_.boardFile()).read();
      // A notice is shown only if the board still carries the one this update was given; otherwise
      // the gap server answers without one.
      if (board && board->updating && board->updating->id == *options_.notice) notice = board->updating;
    }
    gap_ = std::make_shared<UpdateGapServer>(std::move(notice), Log(store_.logFile()), context_.clock);
    const auto deadline = std::chrono::steady_clock::now() + kPortPatience;
    for (;;) {
      auto serving = gap_->serve(context_.host.port);
      auto served = co_await std::move(serving);
      if (served) {
        listener_ = std::move(served).value();
        say(fmt::format("answering on 127.0.0.1:{} that Marrowgate is updating", context_.host.port));
        co_return;
      }
      // Gives up when the next try would fall past the deadline: at 4.96 s, adding 0.05 s gives
      // 5.01 s, so there is no further pause.
      if (std::chrono::steady_clock::now() + kPortPause > deadline) {
        say(fmt::format("{}; sessions are not told there", served.failure().message));
        gap_.reset();
        co_return;
      }
      co_await pause(kPortPause);
    }
  }

  // Closes the listener, then proves the port free by binding it. Returns at once if the port was
  // never held or is already released.
  asio::awaitable<void> releasePort() {
    if (!listener_) co_return;
    listener_->close();
    listener_.reset();
    const auto deadline = std::chrono::steady_clock::now() + kPortPatience;
    auto executor = co_await asio::this_coro::executor;
    for (;;) {
      // The probe is a temporary that is gone before the coroutine returns, so it does not outlast
      // the test.
      if (HttpListener::bindLoopback(executor, context_.host.port)) co_return;
      if (std::chrono::steady_clock::now() >= deadline) break;
      co_await pause(kPortPause);
    }
    say(fmt::format("127.0.0.1:{} is still held; the new app may not serve", context_.host.port));
  }

  // Does nothing when the update has no notice. A board that cannot be changed is reported and
  // does not alter the outcome.
  asio::awaitable<void> clearNotice() {
    if (!options_.notice) co_return;
    const std::string id = *options_.notice;
    BoardFile board(store_.boardFile());
    auto clearing = board.apply([&](const Board& current) -> Result<Board> { return current.clearUpdate(id); });
    auto cleared = co_await std::move(clearing);
    if (cleared) {
      say(fmt::format("removed the update notice {}", id));
    } else {
      say(fmt::format("the update notice stays until it expires: {}", cleared.failure().message));
    }
  }

  // Not a coroutine itself: the failure is read during the call, and the awaitable returned keeps
  // no reference to it.
  asio::awaitable<UpdateExit> refuseRelease(const Failure& failure) {
    say(fmt::format("{} Nothing installed; starting the old app.", failure.message));
    return startOldApp(UpdateExit::releaseFailed);
  }

  // The order matters: the port is freed for the old app, and a folder moved aside is put back
  // before the program in it is started. The given exit is returned even if that start fails.
  asio::awaitable<UpdateExit> startOldApp(UpdateExit exit) {
    co_await releasePort();
    co_await clearNotice();
    if (auto restored = restoreFolderAside(appFolder_); !restored) {
      say(fmt::format("{} The old app is at {}.old.", restored.failure().message, appFolder_));
    }
    if (!context_.host.startApp(options_.exe, workingFolder_)) say(fmt::format("could not start {}", options_.exe));
    co_return exit;
  }

  const UpdateOptions& options_;
  UpdateContext& context_;
  const StoreLocation& store_;
  const std::string appFolder_;
  const std::string workingFolder_;
  std::shared_ptr<UpdateGapServer> gap_;
  std::shared_ptr<HttpListener> listener_;
};

}  // namespace

// A release folder wins when both sources are given; without one, the checkout must be set, since
// fromCheckout reads it unchecked.
asio::awaitable<UpdateExit> runUpdate(const UpdateOptions& options, UpdateContext& context) {
  Update update(options, context);
  UpdateExit exit = UpdateExit::done;
  if (options.releaseFolder) {
    exit = co_await update.fromRelease();
  } else {
    exit = co_await update.fromCheckout();
  }
  co_await update.end();
  co_return exit;
}

}  // namespace marrowgate
