/*
 * Polls the board from a GLib timer and turns the difference between two looks into notifications
 * shown or withdrawn, with known_ carrying the tags from one look to the next.
 */
#include "card_watch.h"

#include <utility>

#include "core/store/app_settings.h"
#include "waiting_cards.h"

namespace marrowgate::host {

CardWatch::CardWatch(const StoreLocation& location, HostWindow& window)
    : window_(window),
      board_(location.boardFile()),
      settingsFile_(location.settingsFile()),
      notifications_([&window](const std::string& card) { window.showCard(card); }) {
  look();
  timer_ = g_timeout_add(
      500,
      [](gpointer self) -> gboolean {
        static_cast<CardWatch*>(self)->look();
        return G_SOURCE_CONTINUE;
      },
      this);
}

// The timer holds a bare pointer to this object, so it must not outlive it.
CardWatch::~CardWatch() { g_source_remove(timer_); }

void CardWatch::look() {
  Result<SharedBoard> board = board_.view();
  // A failed read changes nothing: no notification is withdrawn, and the first board that can be
  // read becomes the baseline.
  if (!board) return;
  const auto muted = readAppSettings(settingsFile_).mutedLanes;
  const std::unordered_set<std::string> before = known_;
  auto waiting = newlyWaiting(**board, known_, {muted.begin(), muted.end()});
  // A card answered anywhere no longer asks anything: its notification goes.
  for (const std::string& tag : before) {
    if (!known_.contains(tag)) notifications_.withdraw(tag);
  }
  // What waited before the window opened is on the board it shows.
  if (!std::exchange(started_, true)) return;
  // newlyWaiting has already added these to known_, so what arrives while the window has focus is
  // not told later either.
  if (window_.visible() && window_.focused()) return;
  for (const WaitingCard& card : waiting) notifications_.show(card.lane, card.title, card.card);
}

}  // namespace marrowgate::host
