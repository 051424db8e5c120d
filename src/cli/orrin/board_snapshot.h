// What orrin watch remembers of a board between two looks, and the lines
// that tell the changes from one look to the next.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/board/board.h"

namespace marrowgate::cli {

struct BoardSnapshot {
  struct CardState {
    std::optional<std::string> option, text;
    std::size_t starts = 0;
    CardStatus status = CardStatus::open;
    std::string title;
  };
  struct WorkState_ {
    WorkState state = WorkState::running;
    std::string title;
  };
  // In board order; the first record of an id counts.
  std::vector<std::pair<std::string, CardState>> cards;
  std::vector<std::pair<std::string, WorkState_>> work;

  static BoardSnapshot of(const Board& board);
};

// The lines for the changes from before to after, in their fixed order.
std::vector<std::string> changesBetween(const BoardSnapshot& before, const BoardSnapshot& after);

}  // namespace marrowgate::cli
