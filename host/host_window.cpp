/*
 * Puts a WebKit view in a GTK window and carries calls both ways between the page and the host.
 * The page's calls arrive in onChannelCall and are answered by channel_; the host's go out through
 * send as scripts, which wait in unsent_ until the first load has finished. Focus, close, monitor
 * and theme events are forwarded to the app along that way. dock and placeStrut both start from
 * dockPlace, which in turn needs keptEdge_ as placeStrut last left it. Once the app docks the
 * window itself, dock leaves it alone.
 */
#include "host_window.h"

#include <gdk/gdkx.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value_from.hpp>

#include "util/json_parse.h"
#include "util/json_write.h"

namespace marrowgate::host {

namespace json = boost::json;

// The channel's callbacks read window_ only when called, since it is still null here.
// gtk_window_close raises a delete event, so onDelete decides what becomes of a close asked for
// through the channel.
HostWindow::HostWindow(bool startHidden, const std::vector<std::string>& arguments)
    : channel_({[this] { return handle(); }, [this] { gtk_window_close(GTK_WINDOW(window_)); }}),
      startHidden_(startHidden) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), "Marrowgate");
  // No frame is known yet, so this is the outer size; onProperty docks the window again once the
  // frame is stated.
  Rectangle place = dockPlace();
  gtk_window_set_default_size(GTK_WINDOW(window_), place.width, place.height);
  gtk_window_move(GTK_WINDOW(window_), place.x, place.y);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string channel(kWindowChannel);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, channel.c_str(), nullptr);
  // The signal's detail must be the registered name, or the page's calls would not reach
  // onChannelCall. The page learns the same name from the host object below.
  g_signal_connect(content, ("script-message-with-reply-received::" + channel).c_str(), G_CALLBACK(onChannelCall),
                   this);
  // The program's arguments, in order, before any script of the page runs.
  json::object host{{"arguments", json::value_from(arguments)}, {"channel", kWindowChannel}};
  // JSON text is also a JavaScript literal, so a quote in an argument stays inside its string.
  std::string script = "window.marrowgateHost = " + util::writeJson(host) + ";";
  WebKitUserScript* user = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user);
  webkit_user_script_unref(user);

  view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  // One page, served from the loopback: no caches for pages visited before.
  webkit_web_context_set_cache_model(webkit_web_view_get_context(view_), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The view holds its own reference to the content manager.
  g_object_unref(content);
  g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
  // The page's title (the count of what waits on the user) is the window's.
  g_signal_connect(view_, "notify::title", G_CALLBACK(onTitleChanged), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(onFocus), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(onFocus), this);
  // Asked for before the window is realized, so that its GDK window is made with this event mask.
  // onProperty relies on these events to learn of the frame.
  gtk_widget_add_events(window_, GDK_PROPERTY_CHANGE_MASK);
  g_signal_connect(window_, "property-notify-event", G_CALLBACK(onProperty), this);
  g_signal_connect(gtk_widget_get_screen(window_), "monitors-changed", G_CALLBACK(onMonitorsChanged), this);
  GtkSettings* settings = gtk_settings_get_default();
  g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(onThemeChanged), this);
  g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(onThemeChanged), this);
  // Realized now, so that the window has its id before it is first shown.
  gtk_widget_realize(window_);
}

// The settings and the screen outlive this window, so their handlers are taken off by hand; a
// later theme or monitor change would otherwise call into a destroyed object. The screen is asked
// of the window, which therefore has to be destroyed last.
HostWindow::~HostWindow() {
  g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), this);
  g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(window_), this);
  gtk_widget_destroy(window_);
}

void HostWindow::load(const std::string& url) { webkit_web_view_load_uri(view_, url.c_str()); }

void HostWindow::showMessage(const std::string& words) {
  std::string page =
      "<!doctype html><meta charset=utf-8><title>Marrowgate</title>"
      "<body style='font: 15px sans-serif; margin: 24px; color-scheme: light dark'><p role=alert>";
  // The words stand as text between tags, not in an attribute, so these three characters are all
  // that need escaping.
  for (char c : words) {
    switch (c) {
      case '<': page += "&lt;"; break;
      case '>': page += "&gt;"; break;
      case '&': page += "&amp;"; break;
      default: page += c;
    }
  }
  page += "</p>";
  webkit_web_view_load_html(view_, page.c_str(), nullptr);
  // Shown even after a hidden start, since the message is meant for the user.
  show();
}

Rectangle HostWindow::dockPlace() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  // Stands only when there is no monitor at all; the dock place is then at x 860.
  GdkRectangle area{0, 0, 1280, 800};
  if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
  // On a screen 1920 wide with 420 kept, the work area is 1500 wide; adding 420 back keeps the
  // window at x 1500. Without this it would move to 1080, beside its own strut. If the window
  // manager has not yet taken the strut into account, 1920 + 420 passes the screen's edge and
  // nothing is added.
  if (keptEdge_ > 0 && monitor != nullptr) {
    GdkRectangle screen;
    gdk_monitor_get_geometry(monitor, &screen);
    // The work area leaves out the edge kept for the window itself.
    if (area.x + area.width + keptEdge_ <= screen.x + screen.width) area.width += keptEdge_;
  }
  return dockPlaceIn({area.x, area.y, area.width, area.height});
}

// The widths of the window manager's frame, as it states them on the window
// (_NET_FRAME_EXTENTS); none before it has framed the window.
FrameWidths HostWindow::frameWidths() const {
  GdkWindow* gdkWindow = gtk_widget_get_window(window_);
  if (gdkWindow == nullptr) return {};
  GdkAtom type = nullptr;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  FrameWidths frame;
  if (gdk_property_get(gdkWindow, gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"),
                       gdk_atom_intern_static_string("CARDINAL"), 0, 4 * sizeof(long), FALSE, &type, &format, &length,
                       &data) &&
      format == 32 && length == static_cast<gint>(4 * sizeof(long))) {
    // GDK gives 32-bit property items as C longs, whatever their size, hence the length check in
    // sizeof(long). The order is left, right, top, bottom. If the property is missing or has
    // another shape, the widths stay 0.
    const long* widths = reinterpret_cast<const long*>(data);
    frame = {static_cast<int>(widths[0]), static_cast<int>(widths[1]), static_cast<int>(widths[2]),
             static_cast<int>(widths[3])};
  }
  g_free(data);
  return frame;
}

void HostWindow::dock() {
  if (channel_.docked()) return;  // the app places the window itself
  Rectangle place = dockPlace();
  Rectangle content = contentPlaceIn(place, frameWidths(), gtk_widget_get_scale_factor(window_));
  // The window manager puts the frame's corner where the window is moved to.
  gtk_window_move(GTK_WINDOW(window_), place.x, place.y);
  // GTK's size leaves out the window manager's frame, so the content's size is asked for: 418 wide
  // for a place of 420 with 1 pixel on either side.
  gtk_window_resize(GTK_WINDOW(window_), content.width, content.height);
  // The place may have changed with the monitors or the work area, so the strut is set anew from
  // it.
  placeStrut();
}

// Each change also undoes the mode before it: keep-above is cleared unless the mode is above, and
// placeStrut deletes the strut unless it is beside.
void HostWindow::keepEdge(DockMode mode) {
  if (mode == dockMode_) return;
  dockMode_ = mode;
  gtk_window_set_keep_above(GTK_WINDOW(window_), mode == DockMode::above);
  placeStrut();
}

// The edge is kept with the window manager's struts (_NET_WM_STRUT_PARTIAL,
// and _NET_WM_STRUT for older ones), in the screen's pixels; only where the
// window's monitor reaches the screen's right edge, which is all a strut can
// keep. A hidden window keeps nothing.
void HostWindow::placeStrut() {
  GdkWindow* gdkWindow = gtk_widget_get_window(window_);
  if (gdkWindow == nullptr || !GDK_IS_X11_WINDOW(gdkWindow)) return;
  GdkAtom partial = gdk_atom_intern_static_string("_NET_WM_STRUT_PARTIAL");
  GdkAtom whole = gdk_atom_intern_static_string("_NET_WM_STRUT");
  const int scale = gtk_widget_get_scale_factor(window_);
  Display* display = GDK_WINDOW_XDISPLAY(gdkWindow);
  const long screenWidth = DisplayWidth(display, DefaultScreen(display));
  const Rectangle place = dockPlace();
  // The place is in logical pixels and the screen's width in physical ones, hence the scale. With
  // two monitors of 1920 side by side and the window on the left one, 3840 - 1920 leaves 1920, so
  // no strut is set.
  const long right = screenWidth - static_cast<long>(place.x + place.width) * scale;
  if (dockMode_ != DockMode::beside || channel_.docked() || right != 0) {
    gdk_property_delete(gdkWindow, partial);
    gdk_property_delete(gdkWindow, whole);
    // With no strut the work area is whole again, and dockPlace must add nothing to it.
    keptEdge_ = 0;
    return;
  }
  const long width = static_cast<long>(place.width) * scale;
  const long top = static_cast<long>(place.y) * scale;
  // The end is inclusive: a place from y 0, 1080 high at scale 1, runs from 0 to 1079.
  const long bottom = static_cast<long>(place.y + place.height) * scale - 1;
  // left, right, top, bottom, then each edge's start and end.
  const long struts[12] = {0, width, 0, 0, 0, 0, top, bottom, 0, 0, 0, 0};
  GdkAtom cardinal = gdk_atom_intern_static_string("CARDINAL");
  // Format 32 takes C longs here too, so the array must not be made of 32-bit integers.
  gdk_property_change(gdkWindow, partial, cardinal, 32, GDK_PROP_MODE_REPLACE, reinterpret_cast<const guchar*>(struts),
                      12);
  // The older property is just the first four values of the same array.
  gdk_property_change(gdkWindow, whole, cardinal, 32, GDK_PROP_MODE_REPLACE, reinterpret_cast<const guchar*>(struts),
                      4);
  keptEdge_ = place.width;
}

// 0 means that there is no X11 window to name.
std::uint64_t HostWindow::handle() const {
  GdkWindow* gdkWindow = gtk_widget_get_window(window_);
  if (gdkWindow == nullptr || !GDK_IS_X11_WINDOW(gdkWindow)) return 0;
  return gdk_x11_window_get_xid(gdkWindow);
}

void HostWindow::show() {
  gtk_widget_show(window_);
  // Showing a window that is already visible does nothing; presenting it also brings it forward.
  gtk_window_present(GTK_WINDOW(window_));
}

void HostWindow::showCard(const std::string& card) {
  show();
  // A new hash does not load the page again. Card 42 gives location.hash = "card=42"; and
  // writeJson supplies the quotes and escapes.
  std::string script = "location.hash = " + util::writeJson(json::string("card=" + card)) + ";";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void HostWindow::hide() { gtk_widget_hide(window_); }

bool HostWindow::visible() const { return gtk_widget_get_visible(window_); }

bool HostWindow::focused() const { return gtk_window_is_active(GTK_WINDOW(window_)); }

void HostWindow::handOver() {
  forward(window_message::kHandOver);
  show();
}

void HostWindow::send(std::string_view method, const json::value& args) {
  std::string script = WindowChannel::scriptFor(method, args);
  // Before the app is loaded, a call would reach the page it replaces.
  if (!firstFrameDone_) {
    // The script is already built, so the arguments need not outlive the call. firstFrame runs
    // these in the order they were made.
    unsent_.push_back(std::move(script));
    return;
  }
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void HostWindow::forward(std::uint32_t message, std::int64_t first, std::int64_t second) {
  send("message", WindowChannel::message(message, first, second));
}

void HostWindow::firstFrame() {
  if (firstFrameDone_) return;
  // Set before the send below, which would otherwise be put in the queue instead of run. Later
  // loads return above, so a reload does not show a window the user has hidden.
  firstFrameDone_ = true;
  if (channel_.docked()) {
    // An app that docks the window is told of the hidden start, and the window is not shown from
    // here. This call goes ahead of the queued ones.
    send("dockFirstFrame", json::object{{"hidden", startHidden_}});
  } else if (!startHidden_) {
    show();
  }
  for (const std::string& script : std::exchange(unsent_, {})) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

void HostWindow::offerScreenshot(const json::object& offer) {
  show();
  send("screenshot", offer);
}

gboolean HostWindow::onChannelCall(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer self) {
  auto* host = static_cast<HostWindow*>(self);
  char* text = jsc_value_to_json(value, 0);
  // A value with no JSON form is parsed as null, and text that does not parse also becomes null,
  // so the channel is asked in every case and the page gets a reply.
  util::JsonParseResult call = util::parseJson(text != nullptr ? text : "null");
  g_free(text);
  json::value answer = host->channel_.answer(call.ok() ? call.value : json::value());
  std::string answerText = util::writeJson(answer);
  JSCValue* returned = jsc_value_new_from_json(jsc_value_get_context(value), answerText.c_str());
  webkit_script_message_reply_return_value(reply, returned);
  g_object_unref(returned);
  return TRUE;
}

void HostWindow::onTitleChanged(WebKitWebView* view, GParamSpec*, gpointer self) {
  const char* title = webkit_web_view_get_title(view);
  // A page without a title, as while one is loading, leaves the program's name.
  gtk_window_set_title(GTK_WINDOW(static_cast<HostWindow*>(self)->window_),
                       title != nullptr && *title != '\0' ? title : "Marrowgate");
}

void HostWindow::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // Whichever page finishes first, the board or showMessage's, opens the way for waiting calls.
  if (event == WEBKIT_LOAD_FINISHED) static_cast<HostWindow*>(self)->firstFrame();
}

// A close request from the title bar or the window manager only tells the
// app, and puts the window away; "quit" lets it through.
gboolean HostWindow::onDelete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* host = static_cast<HostWindow*>(self);
  if (host->channel_.quitting()) {
    gtk_main_quit();
    // TRUE keeps GTK from destroying the window on either path: after a close it is only hidden,
    // and after a quit the destructor still needs it.
    return TRUE;
  }
  host->forward(window_message::kClose);
  host->hide();
  return TRUE;
}

gboolean HostWindow::onFocus(GtkWidget*, GdkEventFocus* event, gpointer self) {
  static_cast<HostWindow*>(self)->forward(window_message::kActivate, event->in != 0 ? 1 : 0);
  // FALSE lets GTK go on with its own handling of the focus.
  return FALSE;
}

// Placed again when the window manager states the frame it put around it.
gboolean HostWindow::onProperty(GtkWidget*, GdkEventProperty* event, gpointer self) {
  auto* host = static_cast<HostWindow*>(self);
  // Other properties, the struts among them, also raise this event, and a frame may be stated
  // again unchanged. Docking only for a new frame, noted before the call, keeps the window from
  // being placed again for nothing.
  if (event->atom == gdk_atom_intern_static_string("_NET_FRAME_EXTENTS") && host->frameWidths() != host->framed_) {
    host->framed_ = host->frameWidths();
    host->dock();
  }
  return FALSE;
}

void HostWindow::onMonitorsChanged(GdkScreen*, gpointer self) {
  auto* host = static_cast<HostWindow*>(self);
  // The app is told in either case; dock then does nothing if the app places the window itself.
  host->forward(window_message::kDisplayChange);
  host->dock();
}

// Serves both the dark preference and the theme's name, so a switch that changes both sends two
// messages.
void HostWindow::onThemeChanged(GObject*, GParamSpec*, gpointer self) {
  static_cast<HostWindow*>(self)->forward(window_message::kSettingChange, 0, 1);
}

}  // namespace marrowgate::host
