// Desktop notifications through the freedesktop notification service on the
// session bus. Without a session bus or a service, nothing is shown.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace marrowgate::host {

class DesktopNotifications {
 public:
  // clicked(tag) runs when the user clicks a notification shown with tag.
  explicit DesktopNotifications(std::function<void(const std::string&)> clicked);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  void show(const std::string& summary, const std::string& body, const std::string& tag);
  // Takes back the notifications shown with the tag (what they told is
  // settled).
  void withdraw(const std::string& tag);

 private:
  static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                       GVariant* parameters, gpointer self);
  static void onShown(GObject* source, GAsyncResult* result, gpointer data);
  struct Pending;

  std::function<void(const std::string&)> clicked_;
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
  std::map<std::uint32_t, std::string> tags_;  // by the service's notification id
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace marrowgate::host
