// The windows of the X11 display named by DISPLAY, read through XCB with the
// hints window managers keep (EWMH). Where no window manager keeps a client
// list, the mapped top-level children of the root window are the windows.
// libxcb is opened when first needed, so programs that never look at
// windows do not load it.
#include "platform/screen_windows.h"

#include <dlfcn.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "util/text.h"

namespace marrowgate::platform {

namespace {

// The functions of libxcb this file uses, looked up at run time.
struct Xcb {
  decltype(&xcb_connect) connect;
  decltype(&xcb_connection_has_error) connectionHasError;
  decltype(&xcb_disconnect) disconnect;
  decltype(&xcb_get_setup) getSetup;
  decltype(&xcb_setup_roots_iterator) setupRootsIterator;
  decltype(&xcb_intern_atom) internAtom;
  decltype(&xcb_intern_atom_reply) internAtomReply;
  decltype(&xcb_get_property) getProperty;
  decltype(&xcb_get_property_reply) getPropertyReply;
  decltype(&xcb_get_property_value) getPropertyValue;
  decltype(&xcb_get_property_value_length) getPropertyValueLength;
  decltype(&xcb_query_tree) queryTree;
  decltype(&xcb_query_tree_reply) queryTreeReply;
  decltype(&xcb_query_tree_children) queryTreeChildren;
  decltype(&xcb_query_tree_children_length) queryTreeChildrenLength;
  decltype(&xcb_get_window_attributes) getWindowAttributes;
  decltype(&xcb_get_window_attributes_reply) getWindowAttributesReply;
  decltype(&xcb_get_geometry) getGeometry;
  decltype(&xcb_get_geometry_reply) getGeometryReply;
  decltype(&xcb_get_image) getImage;
  decltype(&xcb_get_image_reply) getImageReply;
  decltype(&xcb_get_image_data) getImageData;
  decltype(&xcb_get_image_data_length) getImageDataLength;
  decltype(&xcb_setup_pixmap_formats) setupPixmapFormats;
  decltype(&xcb_setup_pixmap_formats_length) setupPixmapFormatsLength;
  // The free that libxcb's own calls reach, which its replies must go
  // back to (freeOf).
  void (*free)(void*);
};

template <class F>
bool lookUp(void* library, const char* name, F& target) {
  target = reinterpret_cast<F>(::dlsym(library, name));
  return target != nullptr;
}

// libxcb allocates its replies with the malloc its calls reach, and they go
// back to the matching free: the one of the global scope where there is one
// (the C library's, or a sanitizer's that stands in for it), and in a static
// program, which has no global scope, the one of the C library that came
// with libxcb.
using FreeFunction = void (*)(void*);
FreeFunction freeOf(void* library) {
  void* found = ::dlsym(RTLD_DEFAULT, "free");
  if (found == nullptr) found = ::dlsym(library, "free");
  return reinterpret_cast<FreeFunction>(found);
}

const Xcb* xcbLibrary() {
  static const std::optional<Xcb> loaded = []() -> std::optional<Xcb> {
    void* library = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return std::nullopt;
    Xcb x{};
    bool ok = lookUp(library, "xcb_connect", x.connect) &&
              lookUp(library, "xcb_connection_has_error", x.connectionHasError) &&
              lookUp(library, "xcb_disconnect", x.disconnect) && lookUp(library, "xcb_get_setup", x.getSetup) &&
              lookUp(library, "xcb_setup_roots_iterator", x.setupRootsIterator) &&
              lookUp(library, "xcb_intern_atom", x.internAtom) &&
              lookUp(library, "xcb_intern_atom_reply", x.internAtomReply) &&
              lookUp(library, "xcb_get_property", x.getProperty) &&
              lookUp(library, "xcb_get_property_reply", x.getPropertyReply) &&
              lookUp(library, "xcb_get_property_value", x.getPropertyValue) &&
              lookUp(library, "xcb_get_property_value_length", x.getPropertyValueLength) &&
              lookUp(library, "xcb_query_tree", x.queryTree) &&
              lookUp(library, "xcb_query_tree_reply", x.queryTreeReply) &&
              lookUp(library, "xcb_query_tree_children", x.queryTreeChildren) &&
              lookUp(library, "xcb_query_tree_children_length", x.queryTreeChildrenLength) &&
              lookUp(library, "xcb_get_window_attributes", x.getWindowAttributes) &&
              lookUp(library, "xcb_get_window_attributes_reply", x.getWindowAttributesReply) &&
              lookUp(library, "xcb_get_geometry", x.getGeometry) &&
              lookUp(library, "xcb_get_geometry_reply", x.getGeometryReply) &&
              lookUp(library, "xcb_get_image", x.getImage) && lookUp(library, "xcb_get_image_reply", x.getImageReply) &&
              lookUp(library, "xcb_get_image_data", x.getImageData) &&
              lookUp(library, "xcb_get_image_data_length", x.getImageDataLength) &&
              lookUp(library, "xcb_setup_pixmap_formats", x.setupPixmapFormats) &&
              lookUp(library, "xcb_setup_pixmap_formats_length", x.setupPixmapFormatsLength);
    x.free = freeOf(library);
    if (!ok || x.free == nullptr) return std::nullopt;
    return x;
  }();
  return loaded ? &*loaded : nullptr;
}

template <class T>
using Reply = std::unique_ptr<T, void (*)(void*)>;

template <class T>
Reply<T> own(const Xcb& x, T* reply) {
  return Reply<T>(reply, x.free);
}

// Latin-1 text (the type STRING) as UTF-8.
std::string latin1ToUtf8(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return out;
}

std::string fileNameOf(std::string path) {
  if (path.ends_with(" (deleted)")) path.resize(path.size() - 10);
  std::size_t cut = path.rfind('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

struct WindowLister::Connection {
  const Xcb& x;
  xcb_connection_t* link = nullptr;
  xcb_window_t root = 0;
  xcb_atom_t clientList = 0, netWmName = 0, utf8String = 0, netWmPid = 0;

  explicit Connection(const Xcb& library) : x(library) {}
  ~Connection() {
    if (link != nullptr) x.disconnect(link);
  }

  bool open() {
    int screenNumber = 0;
    link = x.connect(nullptr, &screenNumber);
    if (link == nullptr || x.connectionHasError(link) != 0) return false;
    xcb_screen_iterator_t screens = x.setupRootsIterator(x.getSetup(link));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
      --screens.rem;
      ++screens.data;
    }
    if (screens.rem <= 0 || screens.data == nullptr) return false;
    root = screens.data->root;
    std::array<const char*, 4> names = {"_NET_CLIENT_LIST", "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_PID"};
    std::array<xcb_intern_atom_cookie_t, 4> cookies{};
    for (std::size_t i = 0; i < names.size(); ++i) {
      cookies[i] =
          x.internAtom(link, 0, static_cast<std::uint16_t>(std::char_traits<char>::length(names[i])), names[i]);
    }
    std::array<xcb_atom_t*, 4> targets = {&clientList, &netWmName, &utf8String, &netWmPid};
    for (std::size_t i = 0; i < names.size(); ++i) {
      auto reply = own(x, x.internAtomReply(link, cookies[i], nullptr));
      *targets[i] = reply ? reply->atom : 0;
    }
    return true;
  }

  xcb_get_property_cookie_t ask(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, std::uint32_t words) {
    return x.getProperty(link, 0, window, property, type, 0, words);
  }

  // The property's value as bytes, with its type; nothing when unset.
  std::optional<std::pair<std::string, xcb_atom_t>> value(xcb_get_property_cookie_t cookie) {
    auto reply = own(x, x.getPropertyReply(link, cookie, nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
    const char* bytes = static_cast<const char*>(x.getPropertyValue(reply.get()));
    int length = x.getPropertyValueLength(reply.get());
    return std::make_pair(std::string(bytes, static_cast<std::size_t>(std::max(length, 0))), reply->type);
  }

  // The managed windows, or the mapped top-level ones where no window
  // manager lists them.
  std::vector<xcb_window_t> topLevelWindows() {
    auto listed = value(ask(root, clientList, XCB_ATOM_WINDOW, UINT32_MAX / 4));
    std::vector<xcb_window_t> windows;
    if (listed && listed->second == XCB_ATOM_WINDOW) {
      windows.resize(listed->first.size() / sizeof(xcb_window_t));
      std::copy_n(listed->first.data(), windows.size() * sizeof(xcb_window_t), reinterpret_cast<char*>(windows.data()));
      return windows;
    }
    auto tree = own(x, x.queryTreeReply(link, x.queryTree(link, root), nullptr));
    if (!tree) return windows;
    const xcb_window_t* children = x.queryTreeChildren(tree.get());
    int count = x.queryTreeChildrenLength(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    for (int i = 0; i < count; ++i) cookies.push_back(x.getWindowAttributes(link, children[i]));
    for (int i = 0; i < count; ++i) {
      auto attributes = own(x, x.getWindowAttributesReply(link, cookies[static_cast<std::size_t>(i)], nullptr));
      if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && attributes->override_redirect == 0) {
        windows.push_back(children[i]);
      }
    }
    return windows;
  }
};

WindowLister::WindowLister() {
  const Xcb* library = xcbLibrary();
  if (library == nullptr) return;
  auto connection = std::make_unique<Connection>(*library);
  if (connection->open()) connection_ = std::move(connection);
}

WindowLister::~WindowLister() = default;

std::vector<ScreenWindow> WindowLister::visibleWindows(bool titledOnly, bool withProcessNames) {
  std::vector<ScreenWindow> found;
  if (!connection_) return found;
  Connection& c = *connection_;
  if (c.x.connectionHasError(c.link) != 0) return found;
  std::vector<xcb_window_t> windows = c.topLevelWindows();
  // Every question is sent before the first answer is read.
  struct Asked {
    xcb_get_property_cookie_t netName, name, className, pid;
  };
  std::vector<Asked> asked;
  constexpr std::uint32_t kTitleWords = 2048 / 4;
  for (xcb_window_t window : windows) {
    asked.push_back({c.ask(window, c.netWmName, c.utf8String, kTitleWords),
                     c.ask(window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, kTitleWords),
                     c.ask(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256),
                     c.ask(window, c.netWmPid, XCB_ATOM_CARDINAL, 1)});
  }
  for (std::size_t i = 0; i < windows.size(); ++i) {
    ScreenWindow window;
    window.handle = windows[i];
    auto netName = c.value(asked[i].netName);
    auto name = c.value(asked[i].name);
    if (netName && !netName->first.empty()) {
      window.title = util::replaceMalformedUtf8(netName->first);
    } else if (name) {
      window.title = name->second == c.utf8String ? util::replaceMalformedUtf8(name->first) : latin1ToUtf8(name->first);
    }
    window.title = std::string(util::firstCharacters(window.title, 511));
    if (auto wmClass = c.value(asked[i].className)) {
      // "instance\0class\0": the second part is the class.
      std::string_view parts = wmClass->first;
      std::size_t split = parts.find('\0');
      std::string_view className = split == std::string_view::npos ? parts : parts.substr(split + 1);
      if (className.ends_with('\0')) className.remove_suffix(1);
      window.className = latin1ToUtf8(className);
    }
    if (auto pid = c.value(asked[i].pid); pid && pid->first.size() >= 4) {
      std::copy_n(pid->first.data(), 4, reinterpret_cast<char*>(&window.processId));
    }
    if (titledOnly && window.title.empty()) continue;
    if (withProcessNames) window.processName = processNameOf(window.processId);
    found.push_back(std::move(window));
  }
  return found;
}

std::optional<RgbPicture> WindowLister::picture(std::uint64_t handle) {
  if (!connection_ || handle == 0 || handle > UINT32_MAX) return std::nullopt;
  Connection& c = *connection_;
  if (c.x.connectionHasError(c.link) != 0) return std::nullopt;
  const auto window = static_cast<xcb_window_t>(handle);
  auto attributes = own(c.x, c.x.getWindowAttributesReply(c.link, c.x.getWindowAttributes(c.link, window), nullptr));
  if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return std::nullopt;
  auto geometry = own(c.x, c.x.getGeometryReply(c.link, c.x.getGeometry(c.link, window), nullptr));
  if (!geometry || geometry->width == 0 || geometry->height == 0) return std::nullopt;
  // True colour only: 24 or 32 bits deep, four bytes a pixel, red in the
  // third byte of a little-endian word, as every current X server keeps it.
  if (geometry->depth != 24 && geometry->depth != 32) return std::nullopt;
  const xcb_setup_t* setup = c.x.getSetup(c.link);
  const xcb_format_t* formats = c.x.setupPixmapFormats(setup);
  const int formatCount = c.x.setupPixmapFormatsLength(setup);
  bool fourBytes = false;
  for (int i = 0; i < formatCount; ++i) {
    if (formats[i].depth == geometry->depth) fourBytes = formats[i].bits_per_pixel == 32;
  }
  if (!fourBytes) return std::nullopt;
  auto image = own(c.x, c.x.getImageReply(c.link,
                                          c.x.getImage(c.link, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width,
                                                       geometry->height, UINT32_MAX),
                                          nullptr));
  if (!image) return std::nullopt;
  RgbPicture picture{geometry->width, geometry->height, {}};
  const std::size_t pixels = std::size_t{picture.width} * picture.height;
  const auto* bytes = static_cast<const unsigned char*>(c.x.getImageData(image.get()));
  if (static_cast<std::size_t>(c.x.getImageDataLength(image.get())) < pixels * 4) return std::nullopt;
  const bool mostFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  picture.rgb.resize(pixels * 3);
  for (std::size_t i = 0; i < pixels; ++i) {
    const unsigned char* pixel = bytes + i * 4;
    char* out = picture.rgb.data() + i * 3;
    out[0] = static_cast<char>(mostFirst ? pixel[1] : pixel[2]);
    out[1] = static_cast<char>(mostFirst ? pixel[2] : pixel[1]);
    out[2] = static_cast<char>(mostFirst ? pixel[3] : pixel[0]);
  }
  return picture;
}

bool isWindowClassOpen(std::string_view className) {
  auto windows = WindowLister().visibleWindows(false, false);
  return std::any_of(windows.begin(), windows.end(),
                     [&](const ScreenWindow& window) { return window.className == className; });
}

bool isConsoleWindowClass(std::string_view className) {
  // The window classes of the common terminal emulators, lower-cased.
  static constexpr std::array<std::string_view, 30> kTerminalClasses = {"xterm",          "uxterm",
                                                                        "gnome-terminal", "gnome-terminal-server",
                                                                        "konsole",        "kitty",
                                                                        "alacritty",      "org.wezfurlong.wezterm",
                                                                        "urxvt",          "rxvt",
                                                                        "xfce4-terminal", "terminator",
                                                                        "tilix",          "com.gexperts.tilix",
                                                                        "st-256color",    "st",
                                                                        "foot",           "footclient",
                                                                        "lxterminal",     "mate-terminal",
                                                                        "qterminal",      "terminology",
                                                                        "ghostty",        "com.mitchellh.ghostty",
                                                                        "sakura",         "guake",
                                                                        "tilda",          "yakuake",
                                                                        "eterm",          "kgx"};
  std::string lower = util::asciiLower(className);
  return std::find(kTerminalClasses.begin(), kTerminalClasses.end(), lower) != kTerminalClasses.end();
}

std::string processNameOf(std::uint32_t processId) {
  if (processId == 0) return "?";
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%u/exe", processId);
  char target[PATH_MAX];
  ssize_t length = ::readlink(path, target, sizeof target - 1);
  if (length > 0) return fileNameOf(std::string(target, static_cast<std::size_t>(length)));
  std::snprintf(path, sizeof path, "/proc/%u/comm", processId);
  std::FILE* comm = std::fopen(path, "re");
  if (comm == nullptr) return "?";
  char name[64] = {};
  bool read = std::fgets(name, sizeof name, comm) != nullptr;
  std::fclose(comm);
  std::string text = read ? std::string(util::trim(name)) : std::string();
  return text.empty() ? "?" : text;
}

}  // namespace marrowgate::platform
