#include "waiting_cards.h"

namespace marrowgate::host {

namespace {

// An open card that asks something of the user, in a lane whose agent did
// not leave.
bool asksTheUser(const Board& board, const Card& card) {
  if (!waitsOnUser(card)) return false;
  const Session* session = board.session(card.from);
  return session == nullptr || !session->hasLeft;
}

// How a lane is named to the user: its name, or its session id without one.
std::string laneNameOf(const Session& session) { return session.name.empty() ? session.id : session.name; }

}  // namespace

int waitingCount(const Board& board, const std::unordered_set<std::string>& mutedLanes) {
  int count = 0;
  for (const Card& card : board.cards) count += asksTheUser(board, card) && !mutedLanes.contains(card.from) ? 1 : 0;
  return count;
}

std::vector<WaitingCard> newlyWaiting(const Board& board, std::unordered_set<std::string>& known,
                                      const std::unordered_set<std::string>& mutedLanes) {
  std::vector<WaitingCard> told;
  std::unordered_set<std::string> waiting;
  for (const Card& card : board.cards) {
    // A lane whose agent left asks nothing of the user.
    if (!asksTheUser(board, card)) continue;
    const Session* session = board.session(card.from);
    waiting.insert(card.id);
    if (known.contains(card.id) || mutedLanes.contains(card.from)) continue;
    WaitingCard waitingCard{card.id, session != nullptr ? laneNameOf(*session) : card.from, card.title, {}};
    if (card.kind == CardKind::question) {
      for (const CardOption& option : card.options) waitingCard.options.push_back(option.label);
    }
    told.push_back(std::move(waitingCard));
  }
  for (const Session& session : board.sessions) {
    if (!session.wakesHeldSince || session.hasLeft) continue;
    std::string held = "held:" + session.id + ":" + *session.wakesHeldSince;
    waiting.insert(held);
    if (known.contains(held) || mutedLanes.contains(session.id)) continue;
    told.push_back({held, laneNameOf(session), std::string(kWakesHeldTitle), {}});
  }
  for (const Session& session : board.sessions) {
    if (!session.waitsInTerminal || session.hasLeft) continue;
    std::string tag = "terminal:" + session.id + ":" + session.waitsInTerminalSince.value_or("");
    waiting.insert(tag);
    if (known.contains(tag) || mutedLanes.contains(session.id)) continue;
    told.push_back({tag, laneNameOf(session), "waits for you in its terminal: " + *session.waitsInTerminal, {}});
  }
  known = std::move(waiting);
  return told;
}

}  // namespace marrowgate::host
