#include "core/board/board_text.h"

#include <fmt/format.h>
#include <boost/json/monotonic_resource.hpp>

#include "util/json_parse.h"
#include "util/json_write.h"
#include "util/text.h"

namespace marrowgate {

std::string encodeBoard(const Board& board, std::size_t sizeHint) {
  std::string text;
  // Growing a large text step by step costs more than the writing itself.
  text.reserve(sizeHint + sizeHint / 8 + 4096);
  util::JsonTextWriter writer(text, 1);
  board.write(writer);
  text.push_back('\n');
  return text;
}

Result<Board> decodeBoard(std::string_view text, std::string_view path) {
  if (util::trim(text).empty()) return Board();
  // The document lives only while the board is read from it, so it is parsed
  // into an arena that is dropped whole: the records copy what they keep.
  boost::json::monotonic_resource arena(text.size() * 2 + 4096);
  util::JsonParseResult parsed = util::parseStoredJson(text, &arena);
  if (!parsed.ok()) {
    // Text that is not UTF-8 cannot be read at all; only UTF-8 can fail to be JSON. The
    // parser checks the UTF-8 of everything it accepts, so the check is needed only here.
    if (!util::isValidUtf8(text)) {
      return Failure::io(fmt::format("The store could not be read ({}): the file is not valid UTF-8", path));
    }
    return Failure::unreadable(fmt::format("The store could not be read ({}): {}", path, parsed.error));
  }
  return Board::fromJson(parsed.value);
}

}  // namespace marrowgate
