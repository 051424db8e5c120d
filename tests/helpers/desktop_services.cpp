// Stand-ins for the desktop's services on the session bus, for the window
// host's tests: the notification service, the portal's settings and the
// panel's watcher of status icons.
//   desktop_services [--color-scheme N]
// Each Notify call is printed as a line
//   notify ID<TAB>SUMMARY<TAB>BODY<TAB>ACTIONS<TAB>SOUND
// (SOUND: the sound-name hint, "silent" for suppress-sound, or "-") and on
// standard input
//   click ID          answers as a click on the notification would
//   action ID NAME    answers as a click on its action button would
//   scheme N          changes the colour scheme (0 none, 1 dark, 2 light)
//   tray              prints the registered status icon as a line
//                     tray ICON<TAB>THEME PATH<TAB>LABEL<TAB>TITLE
// Prints "ready" once it owns every name.
#include <gio/gio.h>
#include <glib-unix.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Serves as both the bus name and the interface name, so the signals below pass it as their
// interface.
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// GDBus checks the arguments of incoming calls against this description before it runs a handler.
// The format strings in onCall must therefore agree with the types given here, and a signature
// changed in one place must be changed in the other.
constexpr const char* kInterface = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>)";

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
// ReadOne is the only method declared, which is why onPortalCall doesn't look at the method name.
constexpr const char* kPortalInterface = R"(<node><interface name="org.freedesktop.portal.Settings">
  <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="v" direction="out"/></method>
  <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
</interface></node>)";

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// GDBus passes on only the methods and properties declared here, so the last branch of each
// handler can stand for whatever is left.
constexpr const char* kWatcherInterface = R"(<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>)";

// Set once in main before any object is registered. The handlers and onInput all run on the main
// loop's thread, so this shared state needs no lock.
GDBusConnection* bus = nullptr;
std::string itemService, itemPath;  // the status icon registered last
// Raised before use, so the first notification gets id 1. In the notification protocol 0 means
// that there is no notification to replace.
guint32 lastId = 0;
// Written by --color-scheme and by the scheme command, and read by onPortalCall, so a later
// ReadOne agrees with the last signal sent.
guint32 scheme = 0;

void onPortalCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                  GDBusMethodInvocation* invocation, gpointer) {
  const gchar *space = nullptr, *key = nullptr;
  // The & in the format borrows the strings from parameters: they must not be freed, nor used once
  // parameters is gone.
  g_variant_get(parameters, "(&s&s)", &space, &key);
  if (g_strcmp0(space, "org.freedesktop.appearance") != 0 || g_strcmp0(key, "color-scheme") != 0) {
    // Each invocation must be answered exactly once, and answering gives up the handler's hold on
    // it, hence the return right after.
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound", "no such setting");
    return;
  }
  // The value is a variant holding an unsigned 32-bit number, the same type that the
  // SettingChanged signal carries.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", g_variant_new_uint32(scheme)));
}

// A later registration overwrites the earlier one, so a single icon is remembered.
// RegisterStatusNotifierHost changes nothing and just gets the empty reply at the end.
void onWatcherCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* item = nullptr;
    g_variant_get(parameters, "(&s)", &item);
    // The item names its object path, or its bus name at the usual path.
    itemService = item[0] == '/' ? sender : item;
    // A sender :1.42 that registers "/item" gives service :1.42 and path /item. One that registers
    // "org.example.Icon" gives that name and /StatusNotifierItem.
    itemPath = item[0] == '/' ? item : "/StatusNotifierItem";
    // With no destination the signal goes to every listener. Service and path are joined without a
    // separator, as in the property's list: ":1.42/item".
    g_dbus_connection_emit_signal(bus, nullptr, kWatcherPath, kWatcherName, "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", (itemService + itemPath).c_str()), nullptr);
  }
  // A null value is sent as an empty tuple, which suits methods that declare no out arguments.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* onWatcherProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                            gpointer) {
  // A host is always reported, since an icon may hold back or fall back to something else when no
  // panel is there to show it.
  if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  // What is left is RegisteredStatusNotifierItems. The array type is named outright so that the
  // builder can also end an empty list, before any icon has registered.
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  if (!itemService.empty()) g_variant_builder_add(&items, "s", (itemService + itemPath).c_str());
  return g_variant_builder_end(&items);
}

// The registered icon's properties, as a panel reads them.
void printTray() {
  std::string line = "tray";
  const char* names[] = {"IconName", "IconThemePath", "XAyatanaLabel", "Title"};
  for (const char* name : names) {
    std::string value;
    // The properties are fetched anew for each tray command, so the line shows the icon's present
    // state. A call waits at most 2000 ms and holds up the main loop meanwhile. With no icon, or
    // on a failed call, the field stays empty but keeps its place.
    GVariant* got =
        itemService.empty()
            ? nullptr
            : g_dbus_connection_call_sync(bus, itemService.c_str(), itemPath.c_str(), "org.freedesktop.DBus.Properties",
                                          "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", name),
                                          G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (got != nullptr) {
      GVariant* inner = nullptr;
      g_variant_get(got, "(v)", &inner);
      // The text is copied into value before the variant that owns it is released. A property of
      // another type leaves the field empty.
      if (g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING)) value = g_variant_get_string(inner, nullptr);
      g_variant_unref(inner);
      g_variant_unref(got);
    }
    // Only the first field finds line still equal to "tray" and gets a space; the others get tabs.
    // Four fields are printed even when all are empty, so a reader can split by position.
    line += (line == "tray" ? " " : "\t") + value;
  }
  std::printf("%s\n", line.c_str());
  // Output to a pipe is held back in a buffer, so a test waiting for this line would hang without
  // the flush.
  std::fflush(stdout);
}

bool own(const char* name) {
  GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (owned == nullptr) return false;
  g_variant_unref(owned);
  return true;
}

void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
            GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "Notify") == 0) {
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    gint32 timeout = 0;
    // The strings are borrowed, but the action iterator and the hints are handed over to this
    // function, which is why both are released below.
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    // Actions arrive as a flat list of keys and labels in turn: "default", "Open" is printed as
    // default,Open.
    std::string listed;
    const gchar* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action)) listed += std::string(listed.empty() ? "" : ",") + action;
    g_variant_iter_free(actions);
    std::string sound = "-";
    const gchar* soundName = nullptr;
    // Must be a gboolean, because the lookup writes through the pointer with that type's size,
    // which is larger than a C++ bool.
    gboolean silent = FALSE;
    if (g_variant_lookup(hints, "sound-name", "&s", &soundName)) sound = soundName;
    // Looked up second so that suppress-sound wins over a sound-name in the same call. A false
    // value leaves the name in place.
    if (g_variant_lookup(hints, "suppress-sound", "b", &silent) && silent) sound = "silent";
    g_variant_unref(hints);
    // The line is flushed before the reply goes out, and both carry the same id, the one that
    // click and action expect.
    std::printf("notify %u\t%s\t%s\t%s\t%s\n", ++lastId, summary, body, listed.c_str(), sound.c_str());
    std::fflush(stdout);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", lastId));
  } else if (g_strcmp0(method, "CloseNotification") == 0) {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    // Reported on a line of its own, "close ID", so that a test can see a notification being
    // withdrawn.
    std::printf("close %u\n", id);
    std::fflush(stdout);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (g_strcmp0(method, "GetCapabilities") == 0) {
    // The ^as format takes a C array of strings and finds its end by the closing null.
    const gchar* capabilities[] = {"actions", "body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
  } else {
    // GetServerInformation is the only declared method left: name, vendor, version and the version
    // of the notification protocol.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "stand-in", "marrowgate", "1", "1.2"));
  }
}

// Each read is taken as one command, so the sender must write one line at a time and wait for its
// effect before the next. The buffer starts zeroed and one byte is kept back, so up to 127 bytes
// still end in a null for sscanf.
gboolean onInput(gint fd, GIOCondition, gpointer loop) {
  char line[128] = {};
  ssize_t read = ::read(fd, line, sizeof line - 1);
  // End of input ends the program: a test stops it by closing the pipe. The source is removed, as
  // a closed pipe would otherwise wake the loop again and again.
  if (read <= 0) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }
  guint32 id = 0;
  char action[64] = {};
  // Both fields must be read, so "action 3" without a name does nothing. The width of 63 leaves
  // room for the closing null in action.
  if (std::sscanf(line, "action %u %63s", &id, action) == 2) {
    g_dbus_connection_emit_signal(bus, nullptr, kPath, kName, "ActionInvoked", g_variant_new("(us)", id, action),
                                  nullptr);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  } else if (std::string_view(line).starts_with("tray")) {
    printTray();
  } else if (std::sscanf(line, "scheme %u", &scheme) == 1) {
    g_dbus_connection_emit_signal(
        bus, nullptr, kPortalPath, "org.freedesktop.portal.Settings", "SettingChanged",
        g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(scheme)), nullptr);
    // Emitting only queues the signal. The flush waits until it has been written to the bus.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  } else if (std::sscanf(line, "click %u", &id) == 1) {
    // "default" is the action key that the notification protocol reserves for a click on the
    // notification itself.
    g_dbus_connection_emit_signal(bus, nullptr, kPath, kName, "ActionInvoked", g_variant_new("(us)", id, "default"),
                                  nullptr);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  // Read before the portal object exists, so that no caller can see the initial 0 in place of the
  // wanted scheme.
  if (argc == 3 && std::string(argv[1]) == "--color-scheme") scheme = static_cast<guint32>(std::atoi(argv[2]));
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return 1;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  // The slots are the method handler, the property getter and the property setter. Only the
  // watcher declares properties, all of them read-only, so it alone needs a getter.
  GDBusInterfaceVTable table{onCall, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, kPath, node->interfaces[0], &table, nullptr, nullptr, nullptr);
  GDBusNodeInfo* portal = g_dbus_node_info_new_for_xml(kPortalInterface, nullptr);
  GDBusInterfaceVTable portalTable{onPortalCall, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, kPortalPath, portal->interfaces[0], &portalTable, nullptr, nullptr, nullptr);
  GDBusNodeInfo* watcher = g_dbus_node_info_new_for_xml(kWatcherInterface, nullptr);
  GDBusInterfaceVTable watcherTable{onWatcherCall, onWatcherProperty, nullptr, {}};
  g_dbus_connection_register_object(bus, kWatcherPath, watcher->interfaces[0], &watcherTable, nullptr, nullptr,
                                    nullptr);
  // Names are requested after the objects are registered, so a client that finds a name also finds
  // the object behind it.
  if (!own(kName) || !own(kPortalName) || !own(kWatcherName)) return 1;
  // Calls that arrive from here on wait in the queue until the main loop runs, so a test may start
  // its client as soon as it reads this line.
  std::printf("ready\n");
  std::fflush(stdout);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Standard input is watched by the same loop that dispatches bus calls, so commands and calls
  // are handled one after another.
  g_unix_fd_add(0, G_IO_IN, onInput, loop);
  g_main_loop_run(loop);
  return 0;
}
