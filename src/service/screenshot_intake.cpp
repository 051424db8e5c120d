// The board service taking in a screenshot the user sends: the PNG written
// whole into the store's shots folder, then its record on the board; the
// file is removed again when the record cannot be written.
#include "service/marrowgate_service.h"

#include <filesystem>

#include <fmt/format.h>

#include "core/store/store_location.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "service/card_images.h"
#include "util/file_path.h"

namespace marrowgate {

boost::asio::awaitable<Result<Screenshot>> MarrowgateService::receiveScreenshot(ScreenshotSending sending) {
  if (imageTypeOf(sending.png) != "png") co_return Failure::invalid("The screenshot is not a PNG image.");
  const DateTime now = clock_();
  const std::string& board = boardFile_.store().path();
  const std::string folder = StoreLocation::shotsFolderOf(board);
  auto name = freshStoreFileName(now, "png");
  if (!name) co_return Failure::io("The screenshot could not be named: the system's random source failed.");
  const std::string file = "shots/" + *name;
  const std::string target = platform::joinPath(folder, *name);
  // The name is fresh, so its temporary needs no process id.
  platform::AtomicFile written(target, target + ".tmp");
  std::error_code error = platform::createFolders(folder);
  if (!error) error = written.write(sending.png);
  if (!error) error = written.commit();
  if (error) {
    co_return Failure::io(fmt::format("The screenshot could not be written to {}: {}.", folder, error.message()));
  }
  auto recorded = co_await boardFile_.update<Screenshot>([&](const Board& current) {
    return current.addScreenshot(sending.session, file, sending.windowTitle, sending.note, now);
  });
  if (!recorded) {
    std::error_code ignored;
    std::filesystem::remove(util::pathOf(target), ignored);
    co_return recorded;
  }
  log_.info("window", fmt::format("sent {} to {}", recorded->id, recorded->session));
  co_return recorded;
}

}  // namespace marrowgate
