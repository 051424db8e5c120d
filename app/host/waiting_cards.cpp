/*
 * Collects a tag for everything that waits on the user now, reports those not in the known set,
 * and then replaces that set with the new one.
 */
#include "waiting_cards.h"

namespace marrowgate::host {

std::vector<WaitingCard> newlyWaiting(const Board& board, std::unordered_set<std::string>& known,
                                      const std::unordered_set<std::string>& mutedLanes) {
  std::vector<WaitingCard> told;
  std::unordered_set<std::string> waiting;
  for (const Card& card : board.cards) {
    if (card.status != CardStatus::open || !waitsOnUser(card.kind)) continue;
    // A lane whose agent left asks nothing of the user.
    const Session* session = board.session(card.from);
    if (session != nullptr && session->hasLeft) continue;
    // Added before the mute check, so a muted lane's card counts as known and is not told when the
    // lane is unmuted.
    waiting.insert(card.id);
    if (known.contains(card.id) || mutedLanes.contains(card.from)) continue;
    told.push_back({card.id, session != nullptr && !session->name.empty() ? session->name : card.from, card.title});
  }
  for (const Session& session : board.sessions) {
    if (!session.wakesHeldSince || session.hasLeft) continue;
    // The tag includes when the hold began, so a later hold of the same lane, with another start,
    // is told anew.
    std::string held = "held:" + session.id + ":" + *session.wakesHeldSince;
    waiting.insert(held);
    if (known.contains(held) || mutedLanes.contains(session.id)) continue;
    told.push_back({held, session.name.empty() ? session.id : session.name, std::string(kWakesHeldTitle)});
  }
  known = std::move(waiting);
  return told;
}

}  // namespace marrowgate::host
