/*
 * Records a console window when it is first inserted into seen_, so repeated looks add nothing.
 */
#include "quiet/console_window_watcher.h"

namespace marrowgate {

void ConsoleWindowWatcher::look() {
  for (const platform::ScreenWindow& window : lister_.visibleConsoleWindows()) {
    if (seen_.insert(window).second) appeared_.push_back({DateTime::now(), window});
  }
}

}  // namespace marrowgate
