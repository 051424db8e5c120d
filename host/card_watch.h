// Tells of each card that newly waits on the user while the window is out of
// sight, in a desktop notification; a click shows the window at the card.
// Counts what waits on the user for the tray icon: the window's page does
// not run while the window is hidden. Looks at the board on GTK's thread
// whenever the system reports the file replaced, and twice a second.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <unordered_set>

#include "board_answers.h"
#include "core/store/board_file.h"
#include "core/store/store_location.h"
#include "desktop_notifications.h"
#include "host_window.h"

namespace marrowgate::host {

class CardWatch {
 public:
  // counted(n) runs at the start and whenever the count changes; a
  // question is answered from its notification through the board server at
  // boardOrigin (empty until it is known).
  CardWatch(const StoreLocation& location, HostWindow& window, const std::string& boardOrigin,
            std::function<void(int)> counted);
  ~CardWatch();
  CardWatch(const CardWatch&) = delete;
  CardWatch& operator=(const CardWatch&) = delete;

 private:
  void look();

  HostWindow& window_;
  BoardFile board_;
  std::string settingsFile_;
  BoardAnswers answers_;
  DesktopNotifications notifications_;
  std::function<void(int)> counted_;
  int count_ = -1;
  std::unordered_set<std::string> known_;
  bool started_ = false;
  guint timer_ = 0;
  GFileMonitor* monitor_ = nullptr;
  std::string boardName_;
};

}  // namespace marrowgate::host
