// The cards that newly wait on the user: what the host tells in a desktop
// notification when the window is out of sight.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "core/board/board.h"

namespace marrowgate::host {

struct WaitingCard {
  std::string card;
  std::string lane;   // the lane's name, or its session id when it has none
  std::string title;  // the card's title
};

// The open cards that wait on the user, in board order, that are not among
// known and not in a muted lane; known then holds every open waiting card,
// so that each is told once and a card that settles is forgotten.
std::vector<WaitingCard> newlyWaiting(const Board& board, std::unordered_set<std::string>& known,
                                      const std::unordered_set<std::string>& mutedLanes);

}  // namespace marrowgate::host
