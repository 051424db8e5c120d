/*
 * Sends notifications to the desktop's service over the session bus and hands the user's clicks
 * back to the owner. A notification counts as shown once the service's reply gives its id: onShown
 * then files its tag and options in shown_. onSignal looks clicks up there by id, and withdraw
 * closes and forgets entries by tag. Without a bus, bus_ stays null and nothing is sent.
 */
#include "desktop_notifications.h"

#include <charconv>
#include <memory>
#include <string_view>

namespace marrowgate::host {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

}  // namespace

// What a Notify call carries until its reply. The flag is shared, so it outlives the object; self
// may be used only while it reads true.
struct DesktopNotifications::Pending {
  DesktopNotifications* self;
  std::shared_ptr<bool> alive;
  Shown shown;
};

// An option's action key: the service hands it back when its button is
// clicked.
constexpr std::string_view kOptionAction = "option-";

DesktopNotifications::DesktopNotifications(Acts acts) : acts_(std::move(acts)) {
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus_ == nullptr) return;
  subscription_ = g_dbus_connection_signal_subscribe(bus_, kService, kService, "ActionInvoked", kPath, nullptr,
                                                     G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr);
}

// Replies still under way reach onShown after this, so the flag is cleared for them to see.
// Notifications on the screen are not closed here.
DesktopNotifications::~DesktopNotifications() {
  *alive_ = false;
  if (bus_ == nullptr) return;
  g_dbus_connection_signal_unsubscribe(bus_, subscription_);
  g_object_unref(bus_);
}

void DesktopNotifications::show(const Told& told) {
  if (bus_ == nullptr) return;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "Show");
  // Actions are a flat list of key and label in turn: options Yes and No add option-0, Yes,
  // option-1, No. The key holds the index, which onSignal turns back into the option's words.
  for (std::size_t i = 0; i < told.options.size(); ++i) {
    g_variant_builder_add(&actions, "s", (std::string(kOptionAction) + std::to_string(i)).c_str());
    g_variant_builder_add(&actions, "s", told.options[i].c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("marrowgate"));
  if (told.sound) {
    g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string("message-new-instant"));
  } else {
    g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  }
  // A service that reads markup in the body must show an agent's text as it is.
  gchar* plain = g_markup_escape_text(told.body.c_str(), -1);
  // The 0 asks for a new notification rather than replacing one, and -1 leaves its duration to the
  // service. Building the value copies the text and uses up both builders.
  GVariant* call =
      g_variant_new("(susssasa{sv}i)", "Marrowgate", 0u, "", told.summary.c_str(), plain, &actions, &hints, -1);
  g_free(plain);
  // onShown runs on failure and timeout too, and frees the Pending.
  g_dbus_connection_call(bus_, kService, kPath, kService, "Notify", call, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                         5000, nullptr, onShown, new Pending{this, alive_, {told.tag, told.options}});
}

void DesktopNotifications::withdraw(const std::string& tag) {
  // More than one notification may carry the tag, so the search goes on after a match; erase gives
  // the next entry.
  for (auto shown = shown_.begin(); shown != shown_.end();) {
    if (shown->second.tag != tag) {
      ++shown;
      continue;
    }
    if (bus_ != nullptr) {
      g_dbus_connection_call(bus_, kService, kPath, kService, "CloseNotification", g_variant_new("(u)", shown->first),
                             nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
    }
    shown = shown_.erase(shown);
  }
}

void DesktopNotifications::onShown(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  // A failed call or one unanswered after 5 seconds leaves no entry.
  if (reply == nullptr) return;
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  if (*pending->alive) pending->self->shown_[id] = std::move(pending->shown);
}

void DesktopNotifications::onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                                    GVariant* parameters, gpointer self) {
  auto* notifications = static_cast<DesktopNotifications*>(self);
  if (g_strcmp0(signal, "ActionInvoked") != 0 || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
  guint32 id = 0;
  const gchar* action = nullptr;
  g_variant_get(parameters, "(u&s)", &id, &action);
  // Ids that are not in shown_, such as those of other programs' notifications, are passed over.
  auto found = notifications->shown_.find(id);
  if (found == notifications->shown_.end()) return;
  const Shown& shown = found->second;
  std::string_view chosen(action);
  if (chosen == "default") {
    notifications->acts_.clicked(shown.tag);
  } else if (chosen.starts_with(kOptionAction)) {
    std::size_t index = 0;
    const std::string_view digits = chosen.substr(kOptionAction.size());
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    // The whole rest must be a number within the options: with two options, "option-1" gives the
    // second, while "option-2" and "option-1x" do nothing.
    if (error == std::errc() && end == digits.data() + digits.size() && index < shown.options.size()) {
      notifications->acts_.chose(shown.tag, shown.options[index]);
    }
  }
}

}  // namespace marrowgate::host
