#include "core/board/lanes_reader.h"

#include <array>
#include <limits>
#include <utility>

#include <boost/json/monotonic_resource.hpp>

#include "core/board/board_text.h"
#include "core/board/lane_records.h"
#include "platform/random.h"
#include "util/json_extent.h"
#include "util/json_parse.h"

namespace marrowgate {

namespace {

// A record sits two levels down in the board, so it may nest two levels less.
constexpr std::size_t kRecordDepth = util::StoredJsonOptions{}.maxDepth - 2;

// How many records past the one expected next are looked at for a record
// found again, so that records taken out in one change are stepped over.
constexpr std::size_t kRecordsAhead = 4;

int laneListOf(std::string_view key) {
  for (std::size_t list = 0; list < std::size(kLaneRecordLists); ++list) {
    if (kLaneRecordLists[list].first == key) return static_cast<int>(list);
  }
  return -1;
}

}  // namespace

LanesReader::LanesReader(std::vector<std::string> sessions) : sessions_(std::move(sessions)) {
  // A seed nobody else knows, so that no text is made to match another's digest.
  platform::secureRandomBytes(reinterpret_cast<unsigned char*>(&seed_), sizeof seed_);
}

const LanesReader::Member* LanesReader::memberBefore(std::string_view quotedKey, std::size_t index) const {
  const auto& members = outline_.members;
  if (index < members.size() && members[index].key == quotedKey) return &members[index];
  for (const Member& member : members) {
    if (member.key == quotedKey) return &member;
  }
  return nullptr;
}

std::optional<LanesReader::Record> LanesReader::recordAt(std::string_view text, std::size_t begin, int list,
                                                         const Member* before, std::size_t& hint) {
  if (before != nullptr) {
    const std::size_t last = std::min(hint + kRecordsAhead, before->records.size());
    for (std::size_t k = hint; k < last; ++k) {
      const Record& old = before->records[k];
      // The same bytes are the same record, whose end they tell (a bare word
      // such as 12 that goes on as 123 is no record: no comma follows it).
      if (begin + old.length <= text.size() && util::quickDigest(text.substr(begin, old.length), seed_) == old.digest) {
        hint = k + 1;
        Record found = old;
        found.begin = static_cast<std::uint32_t>(begin);
        return found;
      }
    }
  }
  auto end = util::endOfJsonValue(text, begin);
  if (!end) return std::nullopt;
  ++parsed_;
  std::array<unsigned char, 8192> buffer;
  boost::json::monotonic_resource arena(buffer.data(), buffer.size());
  util::StoredJsonOptions options;
  options.maxDepth = kRecordDepth;
  const std::string_view bytes = text.substr(begin, *end - begin);
  util::JsonParseResult parsed = util::parseStoredJson(bytes, &arena, options);
  if (!parsed.ok()) return std::nullopt;
  return Record{static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(bytes.size()),
                isRecordOfLanes(parsed.value, kLaneRecordLists[list].second, sessions_),
                util::quickDigest(bytes, seed_)};
}

// The records of a list, from just past its opening bracket to just past
// its closing one; the watched ones go on the lanes' text.
std::optional<std::size_t> LanesReader::outlineList(std::string_view text, std::size_t at, Member& member,
                                                    std::string& lanes) {
  const Member* before = memberBefore(member.key, outline_.members.size());
  std::size_t hint = 0;
  bool firstKept = true;
  lanes.push_back('[');
  at = util::skipJsonSpace(text, at);
  if (at < text.size() && text[at] == ']') {
    lanes.push_back(']');
    return at + 1;
  }
  while (true) {
    auto record = recordAt(text, at, member.list, before, hint);
    if (!record) return std::nullopt;
    member.records.push_back(*record);
    if (record->watched) {
      if (!firstKept) lanes.push_back(',');
      lanes.append(text.substr(record->begin, record->length));
      firstKept = false;
    }
    at = util::skipJsonSpace(text, record->end());
    if (at == text.size()) return std::nullopt;
    if (text[at] == ']') break;
    if (text[at] != ',') return std::nullopt;
    at = util::skipJsonSpace(text, at + 1);
  }
  lanes.push_back(']');
  return at + 1;
}

// The board's object member by member, and each list of lane records record
// by record; anything else the text holds (another shape, an escaped key)
// is left to the whole decode.
std::optional<LanesReader::Outline> LanesReader::outline(std::string_view text) {
  parsed_ = 0;
  Outline next;
  std::string& lanes = next.lanesText;
  auto space = [&](std::size_t at) { return util::skipJsonSpace(text, at); };
  auto at = space(0);
  if (at == text.size() || text[at] != '{') return std::nullopt;
  lanes.push_back('{');
  at = space(at + 1);
  bool more = true;
  if (at < text.size() && text[at] == '}') {
    more = false;
    at = space(at + 1);
  }
  while (more) {
    if (at == text.size() || text[at] != '"') return std::nullopt;
    auto keyEnd = util::endOfJsonString(text, at);
    if (!keyEnd) return std::nullopt;
    std::string_view key = text.substr(at + 1, *keyEnd - at - 2);
    if (key.find('\\') != std::string_view::npos) return std::nullopt;
    Member member{std::string(text.substr(at, *keyEnd - at)), -1, {}};
    at = space(*keyEnd);
    if (at == text.size() || text[at] != ':') return std::nullopt;
    at = space(at + 1);
    if (!next.members.empty()) lanes.push_back(',');
    lanes.append(member.key).push_back(':');
    if (at < text.size() && text[at] == '[') member.list = laneListOf(key);
    std::optional<std::size_t> end;
    if (member.list < 0) {
      end = util::endOfJsonValue(text, at);
      if (end) lanes.append(text.substr(at, *end - at));
    } else {
      end = outlineList(text, at + 1, member, lanes);
    }
    if (!end) return std::nullopt;
    next.members.push_back(std::move(member));
    at = space(*end);
    if (at == text.size() || (text[at] != ',' && text[at] != '}')) return std::nullopt;
    more = text[at] == ',';
    at = space(at + 1);
  }
  lanes.push_back('}');
  if (at != text.size()) return std::nullopt;
  return next;
}

Result<std::shared_ptr<const Board>> LanesReader::read(std::string text, std::string_view path) {
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) return readWhole(std::move(text), path);
  std::optional<Outline> next = outline(text);
  if (!next) return readWhole(std::move(text), path);
  if (!board_ || next->lanesText != outline_.lanesText) {
    Result<Board> board = decodeBoard(next->lanesText, path);
    if (!board) return readWhole(std::move(text), path);
    board_ = std::make_shared<const Board>(std::move(board).value());
  }
  lastWay_ = Way::records;
  spare_ = std::move(text);
  outline_ = std::move(*next);
  return board_;
}

// What the records cannot tell, the whole text does: a failure as it reads.
Result<std::shared_ptr<const Board>> LanesReader::readWhole(std::string text, std::string_view path) {
  lastWay_ = Way::whole;
  spare_ = std::move(text);
  outline_ = {};
  board_.reset();
  Result<Board> board = decodeBoardOfLanes(spare_, path, sessions_);
  if (!board) return board.failure();
  board_ = std::make_shared<const Board>(std::move(board).value());
  return board_;
}

}  // namespace marrowgate
