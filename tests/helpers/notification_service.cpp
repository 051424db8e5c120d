// A stand-in for the desktop's notification service on the session bus, for
// the window host's tests: each Notify call is printed as a line
//   notify ID<TAB>SUMMARY<TAB>BODY<TAB>ACTIONS
// and a line "click ID" on standard input answers as a click on it would.
// Prints "ready" once it owns the service's name.
#include <gio/gio.h>
#include <glib-unix.h>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Answers notification calls on the session bus and turns click commands from standard input into
// ActionInvoked signals, with both handled on one GLib main loop. The id counter links the two
// directions: a Notify call prints the id it returns, and a later click command names that id. The
// object is registered before the name is requested, and the ready line follows both. End of input
// ends the loop and the process.
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// The argument types here and the format strings in onCall describe the same messages and have to
// change together, since GDBus checks incoming calls and replies against this text.
constexpr const char* kInterface = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>)";

GDBusConnection* bus = nullptr;
guint32 lastId = 0;

void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
            GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "Notify") == 0) {
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    gint32 timeout = 0;
    // Strings are borrowed from the parameters; the actions iterator and the hints reference
    // belong to this function and are released after the list is built.
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    // Stays empty when no actions are given, and the first entry gets no comma, so "default" and
    // "Open" become "default,Open".
    std::string listed;
    const gchar* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action)) listed += std::string(listed.empty() ? "" : ",") + action;
    g_variant_iter_free(actions);
    g_variant_unref(hints);
    // With the counter at 0, the first call prints and returns 1. The line is flushed before the
    // reply goes out.
    std::printf("notify %u\t%s\t%s\t%s\n", ++lastId, summary, body, listed.c_str());
    std::fflush(stdout);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", lastId));
  } else if (g_strcmp0(method, "GetCapabilities") == 0) {
    // The null entry ends the array for "^as", which has no length argument.
    const gchar* capabilities[] = {"actions", "body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
  } else {
    // GetServerInformation is the one declared method left for this branch, as GDBus itself
    // refuses undeclared ones.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "stand-in", "marrowgate", "1", "1.2"));
  }
}

gboolean onInput(gint fd, GIOCondition, gpointer loop) {
  char line[128] = {};
  ssize_t read = ::read(fd, line, sizeof line - 1);
  // Covers both end of input (0) and a failed read (-1); quitting the loop lets main return 0.
  if (read <= 0) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }
  guint32 id = 0;
  if (std::sscanf(line, "click %u", &id) == 1) {
    // The id is sent as typed, without comparing it with lastId, so a test can also click an id
    // that was never handed out. "default" is the action key that stands for a click on the
    // notification itself.
    g_dbus_connection_emit_signal(bus, nullptr, kPath, kName, "ActionInvoked", g_variant_new("(us)", id, "default"),
                                  nullptr);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return 1;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  GDBusInterfaceVTable table{onCall, nullptr, nullptr, {}};
  // The two null entries in the table are the property handlers, which the interface does not need
  // because it declares no properties.
  g_dbus_connection_register_object(bus, kPath, node->interfaces[0], &table, nullptr, nullptr, nullptr);
  GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", kName, 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (owned == nullptr) return 1;
  g_variant_unref(owned);
  std::printf("ready\n");
  std::fflush(stdout);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // The loop is passed as user data so that onInput can quit it. Calls arriving after the ready
  // line wait in the main context until the loop runs.
  g_unix_fd_add(0, G_IO_IN, onInput, loop);
  g_main_loop_run(loop);
  return 0;
}
