// A screenshot the user sends to a session from the board app: the PNG
// written whole into the store's shots folder, then its record on the board.
#pragma once

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/board/screenshot.h"
#include "core/store/board_file.h"

namespace marrowgate {

struct ScreenshotSending {
  std::string session;
  std::string png;  // the image's bytes
  std::string windowTitle;
  std::string note;
};

// The PNG's file is removed again when the record cannot be written.
boost::asio::awaitable<Result<Screenshot>> sendScreenshot(const BoardFile& boardFile, ScreenshotSending sending,
                                                          DateTime now);

}  // namespace marrowgate
