/*
 * Puts an indicator with a two-item menu in the panel and changes its picture, label and title
 * with the count of what waits. The constructor reads the plain picture into memory and ties the
 * menu items and the connection signal to the callbacks in Acts. showWaiting() writes a badged
 * picture to a folder of its own when it is first needed, then points the indicator at it by name.
 * The signal handlers get the address of the one Parts object, so the destructor cuts the
 * indicator's handlers before deleting it.
 */
#include "tray_icon.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <glib/gstdio.h>

#include <string>

#include "tray_badge.h"

namespace marrowgate::host {

// Defined here so that the header needs neither GTK nor the indicator library.
struct TrayIcon::Parts {
  Acts acts;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  bool everConnected = false;
  bool connected = false;
  std::string icon;        // the picture of marrowgate.svg
  std::string iconFolder;  // a private folder of the badged pictures, once one is made
  // The name of the picture set last, which showWaiting() compares with to skip a repeat.
  std::string shown = "marrowgate";
};

namespace {

void onToggle(GtkMenuItem*, gpointer parts) { static_cast<TrayIcon::Parts*>(parts)->acts.toggle(); }
void onQuit(GtkMenuItem*, gpointer parts) { static_cast<TrayIcon::Parts*>(parts)->acts.quit(); }

// The panel's host of status icons went away and came back.
void onConnection(AppIndicator*, gboolean connected, gpointer data) {
  auto* parts = static_cast<TrayIcon::Parts*>(data);
  // The first connection is no return: true, false, true calls cameBack() once, at the last step,
  // and a repeated true does nothing.
  if (connected && parts->everConnected && !parts->connected) parts->acts.cameBack();
  parts->everConnected = parts->everConnected || connected;
  parts->connected = connected;
}

}  // namespace

TrayIcon::TrayIcon(const std::string& iconFolder, Acts acts) : parts_(new Parts) {
  parts_->acts = std::move(acts);
  gchar* icon = nullptr;
  if (g_file_get_contents((iconFolder + "/marrowgate.svg").c_str(), &icon, nullptr, nullptr)) {
    parts_->icon = icon;
    g_free(icon);
  }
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
  // A middle click on the icon does what this menu item does.
  app_indicator_set_secondary_activate_target(parts_->indicator, toggle);
  g_signal_connect(parts_->indicator, "connection-changed", G_CALLBACK(onConnection), parts_);
  // An indicator starts out passive, which keeps it hidden, so it is made active last, once its
  // menu and handlers are in place.
  app_indicator_set_status(parts_->indicator, APP_INDICATOR_STATUS_ACTIVE);
}

TrayIcon::~TrayIcon() {
  g_signal_handlers_disconnect_by_data(parts_->indicator, parts_);
  g_object_unref(parts_->indicator);
  if (!parts_->iconFolder.empty()) {
    // Only an empty folder can be removed, so the pictures in it go first.
    if (GDir* folder = g_dir_open(parts_->iconFolder.c_str(), 0, nullptr)) {
      while (const gchar* name = g_dir_read_name(folder)) g_remove((parts_->iconFolder + "/" + name).c_str());
      g_dir_close(folder);
    }
    g_rmdir(parts_->iconFolder.c_str());
  }
  delete parts_;
}

void TrayIcon::showWaiting(int count) {
  const std::string text = badgeText(count);
  std::string name = count > 0 ? "marrowgate-waiting-" + text : "marrowgate";
  if (name == parts_->shown) return;
  if (count > 0 && !parts_->icon.empty()) {
    // The badged pictures live in a folder of the user's own, removed when
    // the window ends; the plain one is beside them, so that one theme path
    // holds every picture the icon shows.
    if (parts_->iconFolder.empty()) {
      // The call below replaces the X's in this buffer in place, so pattern then holds the real
      // path of the new folder.
      std::string pattern = std::string(g_get_user_runtime_dir()) + "/marrowgate-tray-XXXXXX";
      if (g_mkdtemp_full(pattern.data(), 0700) != nullptr) {
        parts_->iconFolder = pattern;
        g_file_set_contents((pattern + "/marrowgate.svg").c_str(), parts_->icon.c_str(), -1, nullptr);
      }
    }
    const std::string file = parts_->iconFolder + "/" + name + ".svg";
    // Each text is written once: the counts 3, 4, 3 make two files, and the third call finds its
    // file there. Without a folder, or when the write fails, the plain picture is shown.
    if (parts_->iconFolder.empty() ||
        (!g_file_test(file.c_str(), G_FILE_TEST_EXISTS) &&
         !g_file_set_contents(file.c_str(), badgedIcon(parts_->icon, text).c_str(), -1, nullptr))) {
      name = "marrowgate";
    } else {
      app_indicator_set_icon_theme_path(parts_->indicator, parts_->iconFolder.c_str());
    }
  }
  const std::string said = count > 0 ? "Marrowgate: " + std::to_string(count) + " waiting on you" : "Marrowgate";
  app_indicator_set_icon_full(parts_->indicator, name.c_str(), said.c_str());
  // The last argument is the widest label to expect, which lets the panel keep the label's width
  // steady.
  app_indicator_set_label(parts_->indicator, count > 0 ? text.c_str() : "", "99+");
  app_indicator_set_title(parts_->indicator, said.c_str());
  parts_->shown = name;
}

}  // namespace marrowgate::host
