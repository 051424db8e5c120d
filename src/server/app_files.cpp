#include "server/app_files.h"

#include "core/board/card.h"
#include "core/board/screenshot.h"
#include "core/store/store_location.h"
#include "platform/files.h"
#include "server/app_responses.h"
#include "server/local_answer.h"
#include "util/text.h"

namespace marrowgate {

HttpResponse AppFiles::page(const std::string& path) const {
  const AppAssets& assets = assets_;
  std::optional<AppAsset> asset = assets ? assets(path == "index.html" ? "" : path) : std::nullopt;
  if (!asset) {
    return assets ? noAppRoute("/app/" + path)
                  : failureResponse(404, "notFound", "The board app is not built into this program.");
  }
  HttpResponse response;
  response.setHeader("Content-Type", std::string(asset->contentType));
  response.body = std::string(asset->body);
  guardAppPage(response);
  return response;
}

// A card's image or a screenshot, by the names the board allows for them.
HttpResponse AppFiles::picture(const std::vector<std::string>& segments) const {
  if (segments.size() != 2) return noAppRoute("/app/" + segments[0]);
  const std::string relative = segments[0] + "/" + segments[1];
  bool safe = segments[0] == "images" ? CardImage::isImageFile(relative) : Screenshot::isSafeFile(relative);
  if (!safe) return noAppRoute("/app/" + relative);
  // A regular file only, opened without blocking, of a size a picture has:
  // a FIFO or a huge file in its place must not hold up the server.
  constexpr std::size_t kLargestPicture = 64 << 20;
  std::string bytes;
  platform::FileStamp ignored;
  if (platform::readWholeFile(StoreLocation::storePathOf(storeFolder_, relative), bytes, ignored, kLargestPicture)) {
    return noAppRoute("/app/" + relative);
  }
  HttpResponse response;
  response.setHeader("Content-Type", relative.ends_with(".png") ? "image/png" : "image/jpeg");
  response.body = std::move(bytes);
  guardAppPage(response);
  return response;
}

// The output of a launch that ran quietly, its last megabyte at most.
HttpResponse AppFiles::launchOutput(const std::vector<std::string>& segments) const {
  constexpr std::size_t kLongestShown = 1 << 20;
  if (segments.size() != 2) return noAppRoute("/app/launches");
  const std::string relative = "launches/" + segments[1];
  // A quiet launch's output, and its exit code once it ended.
  if (!util::isPlainFileName(relative, "launches/", 200, {".log", ".exit"})) return noAppRoute("/app/" + relative);
  std::string bytes;
  if (platform::readFileTail(StoreLocation::storePathOf(storeFolder_, relative), kLongestShown, bytes)) {
    return noAppRoute("/app/" + relative);
  }
  HttpResponse response;
  response.setHeader("Content-Type", "text/plain; charset=utf-8");
  response.body = std::move(bytes);
  guardAppPage(response);
  return response;
}

}  // namespace marrowgate
