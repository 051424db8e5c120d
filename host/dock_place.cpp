/*
 * Works out the docked window's outer rectangle and, from it, the content's inside the frame.
 */
#include "dock_place.h"

#include <algorithm>

namespace marrowgate::host {

Rectangle dockPlaceIn(const Rectangle& workArea) {
  return {workArea.x + workArea.width - kDockWidth, workArea.y, kDockWidth, workArea.height};
}

Rectangle contentPlaceIn(const Rectangle& place, const FrameWidths& frame, int scale) {
  scale = std::max(1, scale);
  // At scale 2, a place 420 wide with a 3 pixel left frame gives (840 - 3) / 2 = 418.
  const int width = (place.width * scale - frame.left - frame.right) / scale;
  const int height = (place.height * scale - frame.top - frame.bottom) / scale;
  return {place.x + frame.left / scale, place.y + frame.top / scale, std::max(1, width), std::max(1, height)};
}

}  // namespace marrowgate::host
