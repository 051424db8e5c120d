#include "waiting_cards.h"

namespace marrowgate::host {

std::vector<WaitingCard> newlyWaiting(const Board& board, std::unordered_set<std::string>& known,
                                      const std::unordered_set<std::string>& mutedLanes) {
  std::vector<WaitingCard> told;
  std::unordered_set<std::string> waiting;
  for (const Card& card : board.cards) {
    if (card.status != CardStatus::open || !waitsOnUser(card.kind)) continue;
    waiting.insert(card.id);
    if (known.contains(card.id) || mutedLanes.contains(card.from)) continue;
    const Session* session = board.session(card.from);
    told.push_back({card.id, session != nullptr && !session->name.empty() ? session->name : card.from, card.title});
  }
  known = std::move(waiting);
  return told;
}

}  // namespace marrowgate::host
