/*
 * Decodes base64 text and stores a screenshot in two steps: the PNG goes to disk first, then its
 * record goes on the board. The record holds a relative "shots/" name, while the file is written
 * under the folder derived from the board's path. A failure before the record is made ends the
 * call with no board change.
 */
#include "server/screenshot_intake.h"

#include <filesystem>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "core/store/store_location.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "service/card_images.h"

namespace marrowgate {

// Strips the padding and rebuilds it, because EVP_DecodeBlock wants whole groups of four: "QUI"
// becomes "QUI=".
std::optional<std::string> decodeBase64(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  if (text.size() % 4 == 1) return std::nullopt;  // no whole byte in its last group
  std::string padded(text);
  padded.append((4 - padded.size() % 4) % 4, '=');
  std::string bytes(padded.size() / 4 * 3, '\0');
  int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                               reinterpret_cast<const unsigned char*>(padded.data()), static_cast<int>(padded.size()));
  if (length < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as decoded zero bytes, so they are cut off: "QUI=" gives length
  // 3, less 1 added "=", leaving "AB".
  bytes.resize(static_cast<std::size_t>(length) - (padded.size() - text.size()));
  return bytes;
}

boost::asio::awaitable<Result<Screenshot>> sendScreenshot(const BoardFile& boardFile, ScreenshotSending sending,
                                                          DateTime now) {
  if (imageTypeOf(sending.png) != "png") co_return Failure::invalid("The screenshot is not a PNG image.");
  const std::string& board = boardFile.store().path();
  const std::string folder = StoreLocation::shotsFolderOf(board);
  auto name = freshStoreFileName(now, "png");
  if (!name) co_return Failure::io("The screenshot could not be named: the system's random source failed.");
  const std::string file = "shots/" + *name;
  const std::string target = platform::joinPath(folder, *name);
  // The name is fresh, so its temporary needs no process id.
  platform::AtomicFile written(target, target + ".tmp");
  // The temporary file lies in this folder too, so the folder must exist before the write.
  std::error_code error = platform::createFolders(folder);
  if (!error) error = written.write(sending.png);
  if (!error) error = written.commit();
  if (error) {
    co_return Failure::io(fmt::format("The screenshot could not be written to {}: {}.", folder, error.message()));
  }
  // Recorded only after the commit, so the board does not name a file that is still unwritten.
  auto recorded = co_await boardFile.update<Screenshot>([&](const Board& current) {
    return current.addScreenshot(sending.session, file, sending.windowTitle, sending.note, now);
  });
  if (!recorded) {
    // The caller gets the board's failure; an error from this removal is dropped.
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
  }
  co_return recorded;
}

}  // namespace marrowgate
