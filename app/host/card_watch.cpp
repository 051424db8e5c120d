/*
 * A GTK timer reads the board file every half second, picks out the newly waiting cards of lanes
 * that are not muted, and passes them to the desktop notifications.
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

CardWatch::~CardWatch() { g_source_remove(timer_); }

void CardWatch::look() {
  Result<SharedBoard> board = board_.view();
  // A failed read leaves started_ alone, so the first successful look is the silent one.
  if (!board) return;
  const auto muted = readAppSettings(settingsFile_).mutedLanes;
  auto waiting = newlyWaiting(**board, known_, {muted.begin(), muted.end()});
  // What waited before the window opened is on the board it shows.
  if (!std::exchange(started_, true)) return;
  // Silent only when both hold: a visible window without focus still notifies.
  if (window_.visible() && window_.focused()) return;
  for (const WaitingCard& card : waiting) notifications_.show(card.lane, card.title, card.card);
}

}  // namespace marrowgate::host
