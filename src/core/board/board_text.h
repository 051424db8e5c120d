// The text form of the board file: one space of indent per level, a final
// line feed, and exact reading back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/board/board.h"

namespace marrowgate {

// sizeHint, the size of the text it replaces, saves growing the text.
std::string encodeBoard(const Board& board, std::size_t sizeHint = 0);

// The board of a text read from the file at path; blank text is the empty board.
Result<Board> decodeBoard(std::string_view text, std::string_view path);

// The same board as the lanes of those sessions see it, for a reader that
// watches a few lanes of a large board: their sessions, cards, work and
// screenshots, and the board's own records (its projects, the update
// notice); the records of every other lane are left out unread.
Result<Board> decodeBoardOfLanes(std::string_view text, std::string_view path,
                                 const std::vector<std::string>& sessions);

}  // namespace marrowgate
