/*
 * Hands the dock setting to the window at construction and at each tick of a GLib timer, whether
 * or not it changed. The timer holds a bare pointer to the object, so the destructor must remove
 * it.
 */
#include "settings_watch.h"

#include <utility>

#include "core/store/app_settings.h"

namespace marrowgate::host {

SettingsWatch::SettingsWatch(std::string settingsFile, HostWindow& window)
    : settingsFile_(std::move(settingsFile)), window_(window) {
  look();
  timer_ = g_timeout_add(
      1000,
      [](gpointer self) -> gboolean {
        static_cast<SettingsWatch*>(self)->look();
        return G_SOURCE_CONTINUE;
      },
      this);
}

SettingsWatch::~SettingsWatch() { g_source_remove(timer_); }

void SettingsWatch::look() { window_.keepEdge(readAppSettings(settingsFile_).dock); }

}  // namespace marrowgate::host
