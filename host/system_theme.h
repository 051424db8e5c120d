// Dark or light as the system says: the desktop portal's colour scheme
// (org.freedesktop.appearance color-scheme) where a portal answers, else
// GTK's own setting. The window follows a change without a restart.
#pragma once

#include <gio/gio.h>

namespace marrowgate::host {

class SystemTheme {
 public:
  SystemTheme();
  ~SystemTheme();
  SystemTheme(const SystemTheme&) = delete;
  SystemTheme& operator=(const SystemTheme&) = delete;

 private:
  static void onSetting(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                        gpointer self);
  void apply(guint32 scheme);

  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
};

}  // namespace marrowgate::host
