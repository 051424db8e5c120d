// A tiny X client for the window tests: one top-level window with the title,
// class and process id it is given, shown until its standard input ends or
// for --hold seconds.
//   x_window [--title T] [--class C] [--color RRGGBB] [--at X Y] [--no-pid] [--listed] [--unmapped] [--hold S]
//            [--strut top|bottom PIXELS]
//   x_window --close WINDOW_ID
// --color fills the window with one colour (in a 24-bit true-colour display);
// --at places it (10 10 unless given).
// --strut makes it a panel along the screen's whole top or bottom edge that
// keeps the pixels from other windows, as a desktop's panel does. --close asks
// the window manager to close the window, as its close button does.
// --listed adds the window to the root window's _NET_CLIENT_LIST, as a
// window manager would, and removes the list when the window goes.
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return value;
}

void setText(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type, const std::string& text) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 8, static_cast<uint32_t>(text.size()), text.data());
}

}  // namespace

int main(int argc, char** argv) {
  std::string title, className = "XWindowTest";
  bool withPid = true, listed = false, mapped = true;
  double hold = -1;
  uint32_t color = 0;
  int16_t x = 10, y = 10;
  bool colored = false;
  std::string strutEdge;
  uint32_t strutSize = 0;
  xcb_window_t toClose = 0;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--title" && i + 1 < argc)
      title = argv[++i];
    else if (argument == "--class" && i + 1 < argc)
      className = argv[++i];
    else if (argument == "--hold" && i + 1 < argc)
      hold = std::atof(argv[++i]);
    else if (argument == "--strut" && i + 2 < argc) {
      strutEdge = argv[++i];
      strutSize = static_cast<uint32_t>(std::atoi(argv[++i]));
    } else if (argument == "--close" && i + 1 < argc) {
      toClose = static_cast<xcb_window_t>(std::strtoul(argv[++i], nullptr, 0));
    } else if (argument == "--at" && i + 2 < argc) {
      x = static_cast<int16_t>(std::atoi(argv[++i]));
      y = static_cast<int16_t>(std::atoi(argv[++i]));
    } else if (argument == "--color" && i + 1 < argc) {
      color = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 16));
      colored = true;
    } else if (argument == "--no-pid")
      withPid = false;
    else if (argument == "--listed")
      listed = true;
    else if (argument == "--unmapped")
      mapped = false;
  }
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "x_window: no display\n");
    return 1;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (toClose != 0) {
    xcb_client_message_event_t close{};
    close.response_type = XCB_CLIENT_MESSAGE;
    close.format = 32;
    close.window = toClose;
    close.type = atom(c, "_NET_CLOSE_WINDOW");
    close.data.data32[1] = 2;  // from a pager, as a user's act
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&close));
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return 0;
  }
  uint16_t width = 200, height = 100;
  if (!strutEdge.empty()) {
    width = screen->width_in_pixels;
    height = static_cast<uint16_t>(strutSize);
    x = 0;
    y = static_cast<int16_t>(strutEdge == "top" ? 0 : screen->height_in_pixels - strutSize);
  }
  xcb_window_t w = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, x, y, width, height, 1, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, colored ? static_cast<uint32_t>(XCB_CW_BACK_PIXEL) : 0u,
                    colored ? &color : nullptr);
  if (!title.empty()) {
    setText(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, title);
    setText(c, w, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), title);
  }
  std::string wmClass = "instance";
  wmClass.push_back('\0');
  wmClass += className;
  wmClass.push_back('\0');
  setText(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, wmClass);
  if (withPid) {
    uint32_t pid = static_cast<uint32_t>(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  }
  if (!strutEdge.empty()) {
    xcb_atom_t dock = atom(c, "_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dock);
    // left, right, top, bottom, then the start and end of each edge's span.
    uint32_t strut[12] = {};
    const uint32_t last = screen->width_in_pixels - 1u;
    if (strutEdge == "top") {
      strut[2] = strutSize;
      strut[9] = last;
    } else {
      strut[3] = strutSize;
      strut[11] = last;
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32, 12,
                        strut);
  }
  xcb_atom_t clientList = atom(c, "_NET_CLIENT_LIST");
  if (listed) xcb_change_property(c, XCB_PROP_MODE_APPEND, screen->root, clientList, XCB_ATOM_WINDOW, 32, 1, &w);
  if (mapped) xcb_map_window(c, w);
  // A round trip: every request above has been carried out.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  std::printf("ready %u\n", w);
  std::fflush(stdout);

  if (hold >= 0) {
    usleep(static_cast<useconds_t>(hold * 1e6));
  } else {
    char buffer[256];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
  }
  if (listed) xcb_delete_property(c, screen->root, clientList);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
  return 0;
}
