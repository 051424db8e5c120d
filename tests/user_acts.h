// What the user does in the window, done to a real store the way the window
// does it: one locked update.
#pragma once

#include <string>

#include "core/store/board_file.h"
#include "run_loop.h"

namespace marrowgate::testing {

// The user answers a question: answered, with the option and the time, and
// unread until its agent is told.
inline Result<Done> answerAsTheUser(const BoardFile& file, const std::string& card, const std::string& option,
                                    const std::string& at = "2026-01-01T00:00:00Z") {
  return runLoop(file.apply([&](const Board& board) {
    Board next = board;
    for (auto& c : next.cards.edit()) {
      if (c.id != card) continue;
      c.status = CardStatus::answered;
      c.answer = CardAnswer{option, std::nullopt, at};
      c.unread = true;
    }
    return Result<Board>(next);
  }));
}

}  // namespace marrowgate::testing
