/*
 * Stores an update notice on the board, then starts the updater as a detached process, and
 * withdraws the notice when that start fails. The order matters: a board write that fails ends the
 * call before anything is launched. The notice's id goes both to the board and onto the updater's
 * command line, which ties the two together.
 */
#include "board_server/app_update.h"

#include <fmt/format.h>

#include "core/base/time_format.h"
#include "core/store/board_file.h"
#include "install/anything_at.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/random.h"
#include "quiet/quiet_runner.h"

namespace marrowgate::board_server {

namespace asio = boost::asio;

asio::awaitable<Result<Done>> beginAppUpdate(const StoreLocation& location, AppUpdate update, DateTime now) {
  const std::string staged = platform::joinPath(location.updatesFolder(), update.version);
  // Without a checkout the version serves as a folder name under the updates folder, so an empty
  // one, or one with a separator such as "../x", is turned down before the disk is asked. With a
  // checkout the version may be empty.
  if (!update.checkout &&
      (update.version.empty() || update.version.find_first_of("/\\") != std::string::npos || !anythingAt(staged))) {
    co_return Failure::notFound(fmt::format("No release {} is staged for install.", update.version));
  }
  auto suffix = platform::randomText("0123456789abcdef", 8);
  if (!suffix) co_return Failure::io("Could not name the update: the system's random source failed.");
  // With kUpdateSeconds at 180, an update begun at 10:00:00 carries 10:03:00 as its second time.
  UpdateNotice notice{"update-" + *suffix, formatIsoLocal(now), formatIsoLocal(now.after(kUpdateSeconds)), {}};

  BoardFile board(location.boardFile());
  // The change edits a copy of the board it is handed. It holds notice by reference, so notice has
  // to live until the write has been awaited.
  auto noting = board.apply([&](const Board& current) -> Result<Board> {
    Board next = current;
    next.updating = notice;
    return next;
  });
  auto noted = co_await std::move(noting);
  if (!noted) co_return noted.failure();

  // Detached, not through orrin_quiet, whose end would take the app the
  // updater starts along with it.
  std::vector<std::string> command{platform::joinPath(update.programs, platform::programFileName("orrin_update")),
                                   "--pid",
                                   std::to_string(update.appPid),
                                   "--exe",
                                   update.appProgram,
                                   update.checkout ? "--checkout" : "--release-folder",
                                   update.checkout.value_or(staged),
                                   "--notice",
                                   notice.id,
                                   "--store",
                                   location.boardFile()};
  auto started = startDetached(command, location.home(), platform::joinPath(location.home(), "update.log"));
  if (started) co_return Done{};
  auto taking = board.apply([&](const Board& current) -> Result<Board> { return current.clearUpdate(notice.id); });
  // Taking the notice back is done as well as it can be: one left behind is
  // cleared by the board server's next start.
  [[maybe_unused]] auto takenBack = co_await std::move(taking);
  co_return Failure::io(fmt::format("Could not start the updater: {}", started.failure().message));
}

}  // namespace marrowgate::board_server
