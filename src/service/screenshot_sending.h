// A screenshot the user sends to a session from the board app, as the
// board service takes it in (MarrowgateService::receiveScreenshot).
#pragma once

#include <string>

namespace marrowgate {

struct ScreenshotSending {
  std::string session;
  std::string png;  // the image's bytes
  std::string windowTitle;
  std::string note;
};

}  // namespace marrowgate
