// Ctrl+Shift+F12 anywhere on the desktop: the key the guide tells agents the
// user sends a screenshot of the focused app with. Grabbed on the X root
// window; where another program holds it, the key is not had.
#pragma once

#include <gdk/gdk.h>

#include <cstdint>
#include <functional>

namespace marrowgate::host {

class ScreenshotKey {
 public:
  // pressed(window) runs on GTK's thread with the window that had the focus
  // when the key was pressed (0 when none).
  explicit ScreenshotKey(std::function<void(std::uint64_t focused)> pressed);
  ~ScreenshotKey();
  ScreenshotKey(const ScreenshotKey&) = delete;
  ScreenshotKey& operator=(const ScreenshotKey&) = delete;

  bool grabbed() const { return keycode_ != 0; }

 private:
  static GdkFilterReturn onEvent(GdkXEvent* event, GdkEvent*, gpointer self);
  std::uint64_t focusedWindow() const;

  std::function<void(std::uint64_t)> pressed_;
  unsigned keycode_ = 0;
};

}  // namespace marrowgate::host
