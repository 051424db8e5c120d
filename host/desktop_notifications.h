// Desktop notifications through the freedesktop notification service on the
// session bus. Without a session bus or a service, nothing is shown.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace marrowgate::host {

class DesktopNotifications {
 public:
  struct Acts {
    // The user clicked a notification shown with tag.
    std::function<void(const std::string& tag)> clicked;
    // The user chose one of the notification's options (its buttons).
    std::function<void(const std::string& tag, const std::string& option)> chose;
  };
  explicit DesktopNotifications(Acts acts);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // Options become buttons where the service shows actions; with sound the
  // service's sound for a new message plays, else it is kept silent.
  struct Told {
    std::string summary, body, tag;
    std::vector<std::string> options;
    bool sound = false;
  };
  void show(const Told& told);
  // Takes back the notifications shown with the tag (what they told is
  // settled).
  void withdraw(const std::string& tag);

 private:
  static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                       GVariant* parameters, gpointer self);
  static void onShown(GObject* source, GAsyncResult* result, gpointer data);
  struct Pending;

  struct Shown {
    std::string tag;
    std::vector<std::string> options;
  };

  Acts acts_;
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
  std::map<std::uint32_t, Shown> shown_;  // by the service's notification id
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace marrowgate::host
