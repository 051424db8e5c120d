// The top-level windows the user can see, and the processes behind them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/png_encode.h"

namespace marrowgate::platform {

struct ScreenWindow {
  std::uint64_t handle = 0;
  std::uint32_t processId = 0;
  std::string processName = "?";  // the program's file name, or "?"
  std::string className;
  std::string title;  // at most 511 characters

  // The same window under the same title.
  bool operator==(const ScreenWindow& other) const { return handle == other.handle && title == other.title; }
};

struct ScreenWindowHash {
  std::size_t operator()(const ScreenWindow& window) const;
};

using ScreenWindowSet = std::unordered_set<ScreenWindow, ScreenWindowHash>;

// The class of the desktop board window.
inline constexpr std::string_view kBoardWindowClass = "MARROWGATE_WINDOW";

// Keeps a connection to the display for repeated looks. With no display
// there are no windows.
class WindowLister {
 public:
  WindowLister();
  ~WindowLister();
  WindowLister(const WindowLister&) = delete;
  WindowLister& operator=(const WindowLister&) = delete;

  // In the order the system keeps them. Untitled windows are left out when
  // titledOnly; process names are "?" unless withProcessNames.
  std::vector<ScreenWindow> visibleWindows(bool titledOnly = true, bool withProcessNames = true);
  // The visible windows of console and terminal programs, titled or not.
  ScreenWindowSet visibleConsoleWindows();
  // What the window shows, without its frame; nothing when it is not on the
  // screen or its colours are not true colour. Parts covered by other
  // windows read as the display keeps them, which may be stale.
  std::optional<RgbPicture> picture(std::uint64_t handle);

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

std::vector<ScreenWindow> visibleWindows(bool titledOnly = true, bool withProcessNames = true);
ScreenWindowSet visibleConsoleWindows();
// True when a window of the class is open: the board window by default.
bool isWindowClassOpen(std::string_view className = kBoardWindowClass);
// Whether windows of the class belong to a console or terminal program.
bool isConsoleWindowClass(std::string_view className);
// The file name of the process's program, or "?".
std::string processNameOf(std::uint32_t processId);

}  // namespace marrowgate::platform
