/*
 * Computes the docked window's rectangles: in a work area at x 0 and 1920 wide, the dock starts at
 * x 1500.
 */
#include "dock_place.h"

#include <algorithm>

namespace marrowgate::host {

Rectangle dockPlaceIn(const Rectangle& workArea) {
  return {workArea.x + workArea.width - kDockWidth, workArea.y, kDockWidth, workArea.height};
}

// Width and height stay at least 1, even when the frame is larger than the place.
Rectangle contentPlaceIn(const Rectangle& place, const FrameWidths& frame) {
  return {place.x + frame.left, place.y + frame.top, std::max(1, place.width - frame.left - frame.right),
          std::max(1, place.height - frame.top - frame.bottom)};
}

}  // namespace marrowgate::host
