// The board window: one top-level GTK window docked at the right edge of the
// primary monitor's work area, holding a WebKit view of the board app, with
// the window channel between the two. Everything here runs on GTK's thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/store/app_settings.h"
#include "dock_place.h"
#include "window_channel.h"

namespace marrowgate::host {

class HostWindow {
 public:
  // startHidden: shown only when asked (the tray, a second start). The
  // arguments reach the app as window.marrowgateHost.arguments.
  HostWindow(bool startHidden, const std::vector<std::string>& arguments);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  void load(const std::string& url);
  // Shows the words in place of the board, when there is no board to show.
  void showMessage(const std::string& words);
  // A second start: the app is told, and the window comes to the front.
  void handOver();
  void show();
  // Shows the window with the card in view.
  void showCard(const std::string& card);
  void hide();
  bool visible() const;
  bool startsHidden() const { return startHidden_; }
  bool focused() const;
  // A call of the host to the app; no reply is expected.
  void send(std::string_view method, const boost::json::value& args);
  void forward(std::uint32_t message, std::int64_t first = 0, std::int64_t second = 0);
  // Shows the window with the app's sender of a screenshot open: offer has
  // the picture ("png", base64, and "title") or the "problem" that kept it.
  void offerScreenshot(const boost::json::object& offer);
  // Puts the window back at the right edge of the work area.
  void dock();
  // Keeps the edge of the screen for the window (other windows stay beside
  // it), keeps the window above others, or neither.
  void keepEdge(DockMode mode);
  std::uint64_t handle() const;
  GtkWindow* window() const { return GTK_WINDOW(window_); }

 private:
  static gboolean onChannelCall(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void onTitleChanged(WebKitWebView* view, GParamSpec*, gpointer self);
  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean onFocus(GtkWidget*, GdkEventFocus* event, gpointer self);
  static gboolean onProperty(GtkWidget*, GdkEventProperty* event, gpointer self);
  static void onMonitorsChanged(GdkScreen*, gpointer self);
  static void onThemeChanged(GObject*, GParamSpec*, gpointer self);
  void firstFrame();
  Rectangle dockPlace() const;
  FrameWidths frameWidths() const;
  void placeStrut();

  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WindowChannel channel_;
  bool startHidden_;
  bool firstFrameDone_ = false;
  std::vector<std::string> unsent_;  // calls made before the app was loaded
  // The frame the window was last placed in.
  FrameWidths framed_;
  DockMode dockMode_ = DockMode::plain;
  // The width of the screen's edge kept for the window, in logical pixels:
  // the work area leaves it out, the window's place does not.
  int keptEdge_ = 0;
};

}  // namespace marrowgate::host
