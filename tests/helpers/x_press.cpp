// Presses keys on the X display as a person at its keyboard does (the XTest
// extension), for the window host's tests: each named key goes down in
// order, then all come up in reverse.
//   x_press KEYSYM... (such as: x_press Control_L Shift_L F12)
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x_press: no display\n");
    return 1;
  }
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    std::fprintf(stderr, "x_press: the display has no XTest\n");
    return 1;
  }
  std::vector<KeyCode> keys;
  for (int i = 1; i < argc; ++i) {
    const KeySym symbol = XStringToKeysym(argv[i]);
    const KeyCode key = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    if (key == 0) {
      std::fprintf(stderr, "x_press: no key %s\n", argv[i]);
      return 1;
    }
    keys.push_back(key);
  }
  for (KeyCode key : keys) XTestFakeKeyEvent(display, key, True, 0);
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) XTestFakeKeyEvent(display, *key, False, 0);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
