// Reads arbitrary bytes as a board file. Whatever reads as a board must write
// a text that reads back to a board writing the very same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/board/board_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto board = marrowgate::decodeBoard(text, "fuzz/board.json");
  if (!board) return 0;
  std::string first = marrowgate::encodeBoard(*board);
  auto again = marrowgate::decodeBoard(first, "fuzz/board.json");
  if (!again) std::abort();
  if (marrowgate::encodeBoard(*again) != first) std::abort();
  return 0;
}
