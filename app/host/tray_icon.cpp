/*
 * Puts an icon with a two-item menu in the panel and turns clicks and panel reconnections into
 * calls of the caller's acts. The GTK handlers are plain functions that get Parts as their user
 * data, so it lives on the heap at an address that stays the same from the constructor to the
 * destructor.
 */
#include "tray_icon.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <string>

namespace marrowgate::host {

struct TrayIcon::Parts {
  Acts acts;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  bool everConnected = false;
  bool connected = false;
};

namespace {

void onToggle(GtkMenuItem*, gpointer parts) { static_cast<TrayIcon::Parts*>(parts)->acts.toggle(); }
void onQuit(GtkMenuItem*, gpointer parts) { static_cast<TrayIcon::Parts*>(parts)->acts.quit(); }

// The panel's host of status icons went away and came back.
void onConnection(AppIndicator*, gboolean connected, gpointer data) {
  auto* parts = static_cast<TrayIcon::Parts*>(data);
  // Tests the old flags before they are updated below. For the signals true, false, true, cameBack
  // runs once, at the last: the first true finds everConnected still false.
  if (connected && parts->everConnected && !parts->connected) parts->acts.cameBack();
  parts->everConnected = parts->everConnected || connected;
  parts->connected = connected;
}

}  // namespace

TrayIcon::TrayIcon(const std::string& iconFolder, Acts acts) : parts_(new Parts{std::move(acts)}) {
  parts_->indicator = app_indicator_new_with_path("marrowgate", "marrowgate", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                  iconFolder.c_str());
  app_indicator_set_title(parts_->indicator, "Marrowgate");
  parts_->menu = gtk_menu_new();
  GtkWidget* toggle = gtk_menu_item_new_with_label("Show or hide Marrowgate");
  GtkWidget* quit = gtk_menu_item_new_with_label("Quit Marrowgate");
  g_signal_connect(toggle, "activate", G_CALLBACK(onToggle), parts_);
  g_signal_connect(quit, "activate", G_CALLBACK(onQuit), parts_);
  gtk_menu_shell_append(GTK_MENU_SHELL(parts_->menu), toggle);
  gtk_menu_shell_append(GTK_MENU_SHELL(parts_->menu), quit);
  gtk_widget_show_all(parts_->menu);
  app_indicator_set_menu(parts_->indicator, GTK_MENU(parts_->menu));
  // A secondary click on the icon, usually the middle button, activates the toggle item without
  // opening the menu.
  app_indicator_set_secondary_activate_target(parts_->indicator, toggle);
  g_signal_connect(parts_->indicator, "connection-changed", G_CALLBACK(onConnection), parts_);
  app_indicator_set_status(parts_->indicator, APP_INDICATOR_STATUS_ACTIVE);
}

TrayIcon::~TrayIcon() {
  // Disconnected before Parts is deleted, so that a connection change during or after the release
  // cannot reach freed memory.
  g_signal_handlers_disconnect_by_data(parts_->indicator, parts_);
  g_object_unref(parts_->indicator);
  delete parts_;
}

}  // namespace marrowgate::host
