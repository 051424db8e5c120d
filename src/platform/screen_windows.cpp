#include "platform/screen_windows.h"

#include <functional>

namespace marrowgate::platform {

ScreenWindowSet WindowLister::visibleConsoleWindows() {
  ScreenWindowSet consoles;
  for (ScreenWindow& window : visibleWindows(false, false)) {
    if (isConsoleWindowClass(window.className)) consoles.insert(std::move(window));
  }
  return consoles;
}

std::size_t ScreenWindowHash::operator()(const ScreenWindow& window) const {
  return std::hash<std::uint64_t>()(window.handle) * 31 + std::hash<std::string>()(window.title);
}

std::vector<ScreenWindow> visibleWindows(bool titledOnly, bool withProcessNames) {
  return WindowLister().visibleWindows(titledOnly, withProcessNames);
}

ScreenWindowSet visibleConsoleWindows() { return WindowLister().visibleConsoleWindows(); }

}  // namespace marrowgate::platform
