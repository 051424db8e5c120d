/*
 * Grabs F12 with Ctrl and Shift on the X root window and hands the id of the active window to a
 * callback. The constructor grabs the key first and then puts a GDK filter on the root window;
 * that filter picks out the key press and runs the callback. A nonzero keycode_ records that both
 * the grab and the filter are in place, and the destructor undoes them only then. Without an X11
 * display nothing is grabbed and the callback never runs.
 */
#include "screenshot_key.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <utility>

namespace marrowgate::host {

namespace {

// The key with Ctrl and Shift, whatever Num Lock and Caps Lock are.
constexpr unsigned kModifiers = ControlMask | ShiftMask;
// X compares a grab's modifiers exactly, so the key is grabbed once for each combination of the
// two locks. With the grab for 0 alone, the key would do nothing while Num Lock is on.
constexpr unsigned kIgnoredLocks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

Display* xDisplay() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display) : nullptr;
}

}  // namespace

ScreenshotKey::ScreenshotKey(std::function<void(std::uint64_t)> pressed) : pressed_(std::move(pressed)) {
  Display* display = xDisplay();
  if (display == nullptr) return;
  const KeyCode key = XKeysymToKeycode(display, XK_F12);
  if (key == 0) return;
  const Window root = DefaultRootWindow(display);
  GdkDisplay* gdkDisplay = gdk_display_get_default();
  // A refused grab comes back later as an X error, which would otherwise end the program. The trap
  // catches it, and XSync below makes it arrive before the trap is popped.
  gdk_x11_display_error_trap_push(gdkDisplay);
  for (unsigned locks : kIgnoredLocks) {
    XGrabKey(display, key, kModifiers | locks, root, False, GrabModeAsync, GrabModeAsync);
  }
  XSync(display, False);
  // Another program holds the key: nothing was grabbed.
  if (gdk_x11_display_error_trap_pop(gdkDisplay) != 0) {
    // One refused combination gives up the key as a whole, so the combinations that did succeed
    // are released too.
    for (unsigned locks : kIgnoredLocks) XUngrabKey(display, key, kModifiers | locks, root);
    return;
  }
  keycode_ = key;
  gdk_window_add_filter(gdk_get_default_root_window(), onEvent, this);
}

ScreenshotKey::~ScreenshotKey() {
  if (keycode_ == 0) return;
  gdk_window_remove_filter(gdk_get_default_root_window(), onEvent, this);
  Display* display = xDisplay();
  const Window root = DefaultRootWindow(display);
  for (unsigned locks : kIgnoredLocks) XUngrabKey(display, keycode_, kModifiers | locks, root);
}

GdkFilterReturn ScreenshotKey::onEvent(GdkXEvent* event, GdkEvent*, gpointer self) {
  auto* key = static_cast<ScreenshotKey*>(self);
  const XEvent* x = static_cast<const XEvent*>(event);
  if (x->type != KeyPress || x->xkey.keycode != key->keycode_ || (x->xkey.state & kModifiers) != kModifiers) {
    return GDK_FILTER_CONTINUE;
  }
  key->pressed_(key->focusedWindow());
  return GDK_FILTER_REMOVE;
}

// The window manager's active window (_NET_ACTIVE_WINDOW on the root).
std::uint64_t ScreenshotKey::focusedWindow() const {
  GdkAtom type = nullptr;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  std::uint64_t window = 0;
  // GDK hands over items of format 32 as C longs, 8 bytes each on 64-bit Linux, so the length in
  // bytes is held against sizeof(long) and not 4. A missing or short property leaves the window at
  // 0.
  if (gdk_property_get(gdk_get_default_root_window(), gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"),
                       gdk_atom_intern_static_string("WINDOW"), 0, sizeof(long), FALSE, &type, &format, &length,
                       &data) &&
      format == 32 && length >= static_cast<gint>(sizeof(long))) {
    window = static_cast<std::uint64_t>(*reinterpret_cast<const long*>(data));
  }
  g_free(data);
  return window;
}

}  // namespace marrowgate::host
