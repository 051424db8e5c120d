/*
 * Starts a card's command as a detached process, in a terminal window where one can be had and
 * otherwise through a helper that is given a log file and an exit file named after the card's id.
 * Success means that a process was started, not that the command went well, and the text returned
 * tells where to look.
 */
#include "board_server/launches.h"

#include <filesystem>

#include <fmt/format.h>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/terminal_launch.h"
#include "quiet/quiet_runner.h"
#include "util/file_path.h"

namespace marrowgate::board_server {

Result<std::string> startLaunchCommand(const Card& card, const StoreLocation& location,
                                       const platform::Environment& environment) {
  // Past this check the command is set, which the dereferences below rely on.
  if (card.kind != CardKind::launch || !card.command)
    return Failure::invalid(fmt::format("Card {} runs nothing.", card.id));
  std::string folder = card.cwd.value_or(platform::userFolder(environment).value_or("/"));
  // Takes the errors of the file system calls, which then do not throw. A folder that cannot be
  // examined is therefore reported as one that does not exist.
  std::error_code unknown;
  if (!std::filesystem::is_directory(util::pathOf(folder), unknown))
    return Failure::notFound(fmt::format("The launch's folder {} does not exist.", folder));

  if (auto terminal = platform::terminalRunning(*card.command, environment)) {
    auto started = startDetached(*terminal, folder);
    if (!started) return started.failure();
    return std::string("in a new terminal window");
  }
  const std::string log = StoreLocation::storePathOf(location.boardFile(), "launches/" + card.id + ".log");
  const std::string logs = platform::folderOf(log);
  // The exit file lies in the same folder, so this one call prepares the place for both.
  if (std::error_code error = platform::createFolders(logs)) {
    return Failure::io(fmt::format("Could not make the folder {}: {}.", logs, error.message()));
  }
  // orrin_quiet beside this program (the command line, or the window host in
  // a build), else the one installed in the store's programs folder.
  const std::string quietProgram = platform::programFileName("orrin_quiet");
  std::string quiet = platform::joinPath(platform::folderOf(platform::executablePath(nullptr)), quietProgram);
  if (!std::filesystem::exists(util::pathOf(quiet), unknown))
    quiet = platform::joinPath(location.binFolder(), quietProgram);
  // The exit code of the run before is not this run's: it goes, and comes
  // back when this one ends.
  const std::string exitFile = StoreLocation::storePathOf(location.boardFile(), "launches/" + card.id + ".exit");
  // No file to remove is no error, as on a card's first run.
  std::filesystem::remove(util::pathOf(exitFile), unknown);
  // The "--" marks where the helper's own options end and the shell's command begins.
  std::vector<std::string> arguments{quiet, "--log", log, "--exit-file", exitFile, "--"};
  for (auto& part : platform::shellRunning(*card.command)) arguments.push_back(std::move(part));
  auto started = startDetached(arguments, folder);
  if (!started) return started.failure();
  return fmt::format("quietly, its output in {}", log);
}

}  // namespace marrowgate::board_server
