// Where the board window docks: the right edge of the primary monitor's work
// area, 420 logical pixels wide and as high as the work area.
#pragma once

namespace marrowgate::host {

inline constexpr int kDockWidth = 420;

// A rectangle in logical pixels (GDK's application pixels).
struct Rectangle {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rectangle&) const = default;
};

// The window's outer rectangle, its frame included, in the work area.
Rectangle dockPlaceIn(const Rectangle& workArea);

// The window's own size inside a frame of these widths, so that the frame
// fills the place.
struct FrameWidths {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
  bool operator==(const FrameWidths&) const = default;
};
Rectangle contentPlaceIn(const Rectangle& place, const FrameWidths& frame);

}  // namespace marrowgate::host
