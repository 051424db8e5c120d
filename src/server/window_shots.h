// The windows on the user's screen that the board app offers to capture, and
// a capture of one of them as a PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/result.h"

namespace marrowgate {

struct WindowChoice {
  std::uint64_t handle = 0;
  std::string title;
  std::string program;  // the file name of its process, or "?"
};

struct WindowShot {
  std::string png;
  std::string title;
};

// The titled windows of the display, the board's own left out; none without
// a display.
std::vector<WindowChoice> windowChoices();

// Only a window that windowChoices lists can be captured, so that a caller
// cannot read an arbitrary window of the display.
Result<WindowShot> captureWindow(std::uint64_t handle);

}  // namespace marrowgate
