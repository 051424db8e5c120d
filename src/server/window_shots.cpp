/*
 * Lists the windows that may be captured and turns one of them into a PNG. Both entry points
 * filter through choicesOf, so a capture accepts just what a listing would offer at that moment.
 */
#include "server/window_shots.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/png_encode.h"
#include "platform/screen_windows.h"

namespace marrowgate {

namespace {

std::vector<WindowChoice> choicesOf(const std::vector<platform::ScreenWindow>& windows) {
  std::vector<WindowChoice> choices;
  for (const platform::ScreenWindow& window : windows) {
    // The board's own window is recognised by its class, not its title, which another window could
    // share.
    if (window.className == platform::kBoardWindowClass) continue;
    choices.push_back({window.handle, window.title, window.processName});
  }
  return choices;
}

}  // namespace

std::vector<WindowChoice> windowChoices() { return choicesOf(platform::visibleWindows()); }

Result<WindowShot> captureWindow(std::uint64_t handle) {
  platform::WindowLister lister;
  // Listed afresh, since a handle from an earlier windowChoices call may belong to a window that
  // has closed since.
  std::vector<WindowChoice> choices = choicesOf(lister.visibleWindows());
  auto chosen =
      std::find_if(choices.begin(), choices.end(), [&](const WindowChoice& choice) { return choice.handle == handle; });
  if (chosen == choices.end()) {
    return Failure::notFound("That window is no longer on the screen.");
  }
  // A listed window can still yield no picture, so this gets its own message, told apart from a
  // window that is gone.
  std::optional<platform::RgbPicture> picture = lister.picture(handle);
  if (!picture) {
    return Failure::invalid(
        fmt::format("The window \"{}\" could not be captured: it is hidden or minimised.", chosen->title));
  }
  std::optional<std::string> png = platform::encodePng(*picture);
  if (!png) return Failure::io("The picture could not be written as PNG: this system has no libpng16.");
  return WindowShot{std::move(*png), chosen->title};
}

}  // namespace marrowgate
