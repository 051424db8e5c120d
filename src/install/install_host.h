// The installer's view of the system: each member a replaceable operation,
// so that the installer's steps never call the system directly.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/store/store_location.h"
#include "platform/shortcuts.h"
#include "platform/uninstall_entry.h"

namespace marrowgate {

struct InstallHost {
  std::function<bool()> appRunning;
  // Asks the running app to quit, as its own Quit does; whether it has
  // ended within a few seconds.
  std::function<boost::asio::awaitable<bool>()> askAppToQuit;
  // Asks the processes that run the program file (the board server a
  // headless install started) to end; whether none runs a few seconds later.
  std::function<boost::asio::awaitable<bool>(std::string program)> endProgramRuns;
  std::function<Result<Done>(const platform::Shortcut&)> writeShortcut;
  std::function<Result<Done>(const platform::UninstallValues&)> writeUninstallEntry;
  std::function<Result<Done>()> deleteUninstallEntry;
  // Starts the program detached in the folder; whether it started.
  std::function<bool(const std::string& program, const std::string& folder)> startApp;
  // Starts the board server (its program and arguments) detached in the
  // folder; whether it still runs a moment later (one that cannot serve ends
  // at once).
  std::function<boost::asio::awaitable<bool>(std::vector<std::string> command, std::string folder)> startBoardServer;
  // Runs the program as "{program} --version": a failure, saying why, when
  // it cannot run or does not end with 0.
  std::function<boost::asio::awaitable<Result<Done>>(std::string program)> checkProgram;
  // Whether questions can be asked: someone at a terminal answers them.
  std::function<bool()> canAsk;
  // Whether the process has a window of its own that closes when it ends,
  // so that it waits for Enter before it does.
  std::function<bool()> ownsConsoleWindow;
  std::function<void()> waitForEnter;
  std::function<std::optional<std::string>()> readLine;
  // Deletes the files and the folders that are empty once this process has
  // ended, or at once where the system lets them go.
  std::function<Result<Done>(const std::vector<std::string>& files, const std::vector<std::string>& folders)>
      cleanUpAfterExit;
  std::string publicKey;  // of the built-in channel; empty without one

  static InstallHost system(const InstallPlaces& places);
};

}  // namespace marrowgate
