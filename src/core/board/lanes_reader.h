// The board as a few lanes see it (decodeBoardOfLanes), read again at each
// change of a large board by a reader that watches those lanes only.
//
// It keeps the length and a digest of each record of the text it read last,
// and whose lane it is, so that a record is found again in the next text by
// its bytes alone: only records that are new or changed are parsed, and the
// board of the lanes is decoded again only when their records or the
// board's own records changed. A text it cannot take that way is decoded
// whole, as decodeBoardOfLanes does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/board/board.h"
#include "util/quick_digest.h"

namespace marrowgate {

class LanesReader {
 public:
  explicit LanesReader(std::vector<std::string> sessions);

  // The board of the watched lanes in the text read from the file at path:
  // the very board of the last read when it is the same.
  Result<std::shared_ptr<const Board>> read(std::string text, std::string_view path);

  // The memory of the text read last, for the next read to fill: a large
  // board is then read without the system's mapping of fresh memory.
  std::string spareText() { return std::move(spare_); }

  // How the last read went, for tests and benches.
  enum class Way { records, whole };
  Way lastWay() const { return lastWay_; }
  // How many records the last read by records parsed: those not found again.
  std::size_t lastParsed() const { return parsed_; }

 private:
  // A record of a lane list, and whether it belongs to a watched lane.
  // Its place fits 32 bits: a board file is far smaller than 4 GiB.
  struct Record {
    std::uint32_t begin = 0;
    std::uint32_t length = 0;
    bool watched = false;
    util::QuickDigest digest;
    std::size_t end() const { return std::size_t{begin} + length; }
  };
  // A member of the board's object, by its key (as written, quotes and
  // all), and for a list of lane records the records in it.
  struct Member {
    std::string key;
    int list = -1;  // which list of lane records, or -1
    std::vector<Record> records;
  };
  struct Outline {
    std::vector<Member> members;
    std::string lanesText;  // the board as the lanes see it, as text
  };
  std::optional<Outline> outline(std::string_view text);
  std::optional<std::size_t> outlineList(std::string_view text, std::size_t at, Member& member, std::string& lanes);
  // The member of the last text with this key (quoted as written), looked for
  // at its index first.
  const Member* memberBefore(std::string_view quotedKey, std::size_t index) const;
  std::optional<Record> recordAt(std::string_view text, std::size_t begin, int list, const Member* before,
                                 std::size_t& hint);
  Result<std::shared_ptr<const Board>> readWhole(std::string text, std::string_view path);

  std::vector<std::string> sessions_;
  std::uint64_t seed_ = 0;  // of the records' digests
  std::string spare_;
  Outline outline_;
  std::shared_ptr<const Board> board_;
  Way lastWay_ = Way::whole;
  std::size_t parsed_ = 0;
};

}  // namespace marrowgate
