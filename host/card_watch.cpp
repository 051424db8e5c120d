#include "card_watch.h"

#include <utility>

#include "core/store/app_settings.h"
#include "waiting_cards.h"

namespace marrowgate::host {

CardWatch::CardWatch(const StoreLocation& location, HostWindow& window, const std::string& boardOrigin,
                     std::function<void(int)> counted)
    : window_(window),
      board_(location.boardFile()),
      settingsFile_(location.settingsFile()),
      // An answer the board did not take is left to the user, at its card.
      answers_(boardOrigin, [&window](const std::string& card) { window.showCard(card); }),
      notifications_({[&window](const std::string& card) { window.showCard(card); },
                      [this](const std::string& card, const std::string& option) { answers_.answer(card, option); }}),
      counted_(std::move(counted)) {
  look();
  // A writer replaces the file: the move into the folder is reported at
  // once, so that a card is told within milliseconds of its adding.
  const std::string& path = location.boardFile();
  boardName_ = path.substr(path.find_last_of('/') + 1);
  GFile* folder = g_file_new_for_path(path.substr(0, path.find_last_of('/')).c_str());
  monitor_ = g_file_monitor_directory(folder, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  g_object_unref(folder);
  if (monitor_ != nullptr) {
    g_signal_connect(monitor_, "changed",
                     G_CALLBACK(+[](GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent, gpointer self) {
                       auto* watch = static_cast<CardWatch*>(self);
                       for (GFile* named : {file, other}) {
                         if (named == nullptr) continue;
                         gchar* name = g_file_get_basename(named);
                         const bool board = name != nullptr && watch->boardName_ == name;
                         g_free(name);
                         if (board) {
                           watch->look();
                           return;
                         }
                       }
                     }),
                     this);
  }
  timer_ = g_timeout_add(
      500,
      [](gpointer self) -> gboolean {
        static_cast<CardWatch*>(self)->look();
        return G_SOURCE_CONTINUE;
      },
      this);
}

CardWatch::~CardWatch() {
  g_source_remove(timer_);
  if (monitor_ != nullptr) {
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_file_monitor_cancel(monitor_);
    g_object_unref(monitor_);
  }
}

void CardWatch::look() {
  Result<SharedBoard> board = board_.view();
  if (!board) return;
  const AppSettings settings = readAppSettings(settingsFile_);
  const auto& muted = settings.mutedLanes;
  const std::unordered_set<std::string> before = known_;
  const std::unordered_set<std::string> mutedLanes(muted.begin(), muted.end());
  auto waiting = newlyWaiting(**board, known_, mutedLanes);
  if (const int count = waitingCount(**board, mutedLanes); count != count_) {
    count_ = count;
    counted_(count);
  }
  // A card answered anywhere no longer asks anything: its notification goes.
  for (const std::string& tag : before) {
    if (!known_.contains(tag)) notifications_.withdraw(tag);
  }
  // What waited before the window opened is on the board it shows; a window
  // started in the tray (at log-in) shows nothing, so that is told once.
  if (!std::exchange(started_, true) && !window_.startsHidden()) return;
  if (window_.visible() && window_.focused()) return;
  for (WaitingCard& card : waiting) {
    notifications_.show({card.lane, card.title, card.card, std::move(card.options), settings.sound});
  }
}

}  // namespace marrowgate::host
