// Notes the console and terminal windows that become visible during a run.
#pragma once

#include <vector>

#include "core/base/date_time.h"
#include "platform/screen_windows.h"

namespace marrowgate {

struct AppearedWindow {
  DateTime firstSeen;
  platform::ScreenWindow window;
};

class ConsoleWindowWatcher {
 public:
  // The console windows visible now count as already seen.
  ConsoleWindowWatcher() : seen_(lister_.visibleConsoleWindows()) {}

  // Notes the console windows not seen before. A known window whose title
  // changed counts as new.
  void look();

  const std::vector<AppearedWindow>& appeared() const { return appeared_; }

 private:
  platform::WindowLister lister_;
  platform::ScreenWindowSet seen_;
  std::vector<AppearedWindow> appeared_;
};

}  // namespace marrowgate
