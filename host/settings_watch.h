// Puts the window where the app's settings say, as the user changes them:
// looks at the settings file once a second on GTK's thread.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "host_window.h"

namespace marrowgate::host {

class SettingsWatch {
 public:
  SettingsWatch(std::string settingsFile, HostWindow& window);
  ~SettingsWatch();
  SettingsWatch(const SettingsWatch&) = delete;
  SettingsWatch& operator=(const SettingsWatch&) = delete;

 private:
  void look();

  std::string settingsFile_;
  HostWindow& window_;
  guint timer_ = 0;
};

}  // namespace marrowgate::host
