// Tells of each card that newly waits on the user while the window is out of
// sight, in a desktop notification; a click shows the window at the card.
// Looks at the board twice a second on GTK's thread.
#pragma once

#include <string>
#include <unordered_set>

#include "core/store/board_file.h"
#include "core/store/store_location.h"
#include "desktop_notifications.h"
#include "host_window.h"

namespace marrowgate::host {

class CardWatch {
 public:
  CardWatch(const StoreLocation& location, HostWindow& window);
  ~CardWatch();
  CardWatch(const CardWatch&) = delete;
  CardWatch& operator=(const CardWatch&) = delete;

 private:
  void look();

  HostWindow& window_;
  BoardFile board_;
  std::string settingsFile_;
  DesktopNotifications notifications_;
  std::unordered_set<std::string> known_;
  bool started_ = false;
  guint timer_ = 0;
};

}  // namespace marrowgate::host
