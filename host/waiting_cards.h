// The cards that newly wait on the user: what the host tells in a desktop
// notification when the window is out of sight.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "core/board/board.h"

namespace marrowgate::host {

struct WaitingCard {
  std::string card;                  // the card's id, or "held:{lane}:{since}" for a lane whose wakes are held
  std::string lane;                  // the lane's name, or its session id when it has none
  std::string title;                 // the card's title, or what the user does for the held lane
  std::vector<std::string> options;  // a question's options' labels, to answer it with
};

inline constexpr std::string_view kWakesHeldTitle =
    "Claude Code holds this agent's wake-ups: type in its terminal and it reads your answers.";

// The open cards that wait on the user (none of a lane whose agent left), in
// board order, then the lanes whose agent's wakes Claude Code holds until the
// user types, then the lanes whose Claude Code session waits for the user in
// its terminal, that are not among known and not in a muted lane; known then holds every one that waits now,
// so that each is told once and one that settles is forgotten.
// How many cards wait on the user, as the board app counts them: open
// cards that wait on the user, in lanes neither muted nor ended.
int waitingCount(const Board& board, const std::unordered_set<std::string>& mutedLanes);

std::vector<WaitingCard> newlyWaiting(const Board& board, std::unordered_set<std::string>& known,
                                      const std::unordered_set<std::string>& mutedLanes);

}  // namespace marrowgate::host
