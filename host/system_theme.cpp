/*
 * Asks the desktop portal over the session bus for the colour scheme and sets GTK's dark theme
 * preference from it. The first read and the later change signals both end in apply(), the one
 * place that touches GTK's setting. Without a session bus or a usable answer that setting stays as
 * it was. The subscription holds a bare pointer to the object, so the destructor ends it before
 * letting go of the bus.
 */
#include "system_theme.h"

#include <gtk/gtk.h>

#include <optional>

namespace marrowgate::host {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";

// The colour scheme as the portal gives it: 0 no preference, 1 dark, 2 light.
std::optional<guint32> readScheme(GDBusConnection* bus) {
  // Blocks the caller for at most 2000 ms; a timeout or an error comes back as a null reply.
  GVariant* reply = g_dbus_connection_call_sync(bus, kPortal, kPath, kSettings, "ReadOne",
                                                g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
                                                G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (reply == nullptr) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::optional<guint32> scheme;
  // The type inside a variant is known only at run time, and reading a uint32 out of another type
  // is an error in GLib.
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) scheme = g_variant_get_uint32(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return scheme;
}

}  // namespace

SystemTheme::SystemTheme() {
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus_ == nullptr) return;
  // Subscribed before the first read, so that a change between the two is not missed.
  subscription_ = g_dbus_connection_signal_subscribe(bus_, kPortal, kSettings, "SettingChanged", kPath, nullptr,
                                                     G_DBUS_SIGNAL_FLAGS_NONE, onSetting, this, nullptr);
  if (auto scheme = readScheme(bus_)) apply(*scheme);
}

SystemTheme::~SystemTheme() {
  if (bus_ == nullptr) return;
  g_dbus_connection_signal_unsubscribe(bus_, subscription_);
  g_object_unref(bus_);
}

void SystemTheme::apply(guint32 scheme) {
  // No preference leaves GTK's own theme as it is.
  if (scheme != 1 && scheme != 2) return;
  // Light writes FALSE and is not skipped, so that a change from 1 to 2 turns the dark theme off
  // again.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", scheme == 1 ? TRUE : FALSE, nullptr);
}

void SystemTheme::onSetting(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                            GVariant* parameters, gpointer self) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar *space = nullptr, *key = nullptr;
  GVariant* value = nullptr;
  // With &s the two strings point into parameters and must not be freed; the v is a reference of
  // our own, released at the end.
  g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
  if (g_strcmp0(space, "org.freedesktop.appearance") == 0 && g_strcmp0(key, "color-scheme") == 0 &&
      g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    static_cast<SystemTheme*>(self)->apply(g_variant_get_uint32(value));
  }
  g_variant_unref(value);
}

}  // namespace marrowgate::host
