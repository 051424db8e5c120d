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

// The widths of a window manager's frame, in physical pixels.
struct FrameWidths {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
  bool operator==(const FrameWidths&) const = default;
};
// The window's own rectangle inside such a frame, so that the frame fills
// the place; at a scale above 1, a frame of an odd width leaves the place a
// pixel short rather than passing its edge.
Rectangle contentPlaceIn(const Rectangle& place, const FrameWidths& frame, int scale);

}  // namespace marrowgate::host
