// Writing a line and its line end without copying a long one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace marrowgate::util {

// Hands `write` the text and then "\n": a short text copied into one piece
// with its line end, a long one as it stands and the line end after it, so
// that a line of many megabytes is never copied. False as soon as `write`
// returns false.
template <typename Write>
bool writeLine(std::string_view text, Write&& write) {
  constexpr std::size_t kCopiedUpTo = 65536;
  if (text.size() > kCopiedUpTo) return write(text) && write(std::string_view("\n"));
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  return write(std::string_view(line));
}

}  // namespace marrowgate::util
