#include "core/board/board_text.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>

#include <fmt/format.h>
#include <boost/json/monotonic_resource.hpp>

#include "core/board/lane_records.h"
#include "util/json_parse.h"
#include "util/json_write.h"
#include "util/text.h"

namespace marrowgate {

namespace json = boost::json;

std::string encodeBoard(const Board& board, std::size_t sizeHint) {
  std::string text;
  // Growing a large text step by step costs more than the writing itself.
  text.reserve(sizeHint + sizeHint / 8 + 4096);
  util::JsonTextWriter writer(text, 1);
  board.write(writer);
  text.push_back('\n');
  return text;
}

namespace {

// Parses the text and reads the board from the document, which lives only
// while the board is read from it: it is parsed into an arena that is
// dropped whole, and the records copy what they keep.
Result<Board> readBoardOf(std::string_view text, std::string_view path,
                          const std::function<Result<Board>(const json::value&)>& read) {
  if (util::trim(text).empty()) return Board();
  json::monotonic_resource arena(text.size() * 2 + 4096);
  util::JsonParseResult parsed = util::parseStoredJson(text, &arena);
  if (!parsed.ok()) {
    // Text that is not UTF-8 cannot be read at all; only UTF-8 can fail to be JSON. The
    // parser checks the UTF-8 of everything it accepts, so the check is needed only here.
    if (!util::isValidUtf8(text)) {
      return Failure::io(fmt::format("The store could not be read ({}): the file is not valid UTF-8", path));
    }
    return Failure::unreadable(fmt::format("The store could not be read ({}): {}", path, parsed.error));
  }
  return read(parsed.value);
}

}  // namespace

Result<Board> decodeBoard(std::string_view text, std::string_view path) {
  return readBoardOf(text, path, [](const json::value& document) { return Board::fromJson(document); });
}

Result<Board> decodeBoardOfLanes(std::string_view text, std::string_view path,
                                 const std::vector<std::string>& sessions) {
  return readBoardOf(text, path, [&](const json::value& document) -> Result<Board> {
    const json::object* top = document.if_object();
    if (top == nullptr) return Board::fromJson(document);
    json::value kept(json::object_kind, document.storage());
    json::object& fields = kept.get_object();
    for (const auto& member : *top) {
      const auto* lists = std::find_if(std::begin(kLaneRecordLists), std::end(kLaneRecordLists),
                                       [&](const auto& list) { return list.first == member.key(); });
      if (lists == std::end(kLaneRecordLists) || !member.value().is_array()) {
        fields.emplace(member.key(), member.value());
        continue;
      }
      json::array records(document.storage());
      for (const json::value& record : member.value().get_array()) {
        if (isRecordOfLanes(record, lists->second, sessions)) records.push_back(record);
      }
      fields.emplace(member.key(), std::move(records));
    }
    return Board::fromJson(kept);
  });
}

}  // namespace marrowgate
