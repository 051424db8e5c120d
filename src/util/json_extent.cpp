#include "util/json_extent.h"

#include <cstring>

namespace marrowgate::util {

namespace {

bool isJsonSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// A bare word (a number, true, false or null) ends at white space or at the
// punctuation that can follow a value.
bool endsBareWord(char c) { return isJsonSpace(c) || c == ',' || c == ']' || c == '}' || c == ':'; }

}  // namespace

std::size_t skipJsonSpace(std::string_view text, std::size_t from) {
  while (from < text.size() && isJsonSpace(text[from])) ++from;
  return from;
}

std::optional<std::size_t> endOfJsonString(std::string_view text, std::size_t from) {
  const char* data = text.data();
  std::size_t at = from + 1;
  while (at < text.size()) {
    const void* quote = std::memchr(data + at, '"', text.size() - at);
    if (quote == nullptr) return std::nullopt;
    std::size_t close = static_cast<const char*>(quote) - data;
    // The quote closes the string unless an odd run of backslashes escapes it.
    std::size_t backslashes = 0;
    while (close - backslashes > from + 1 && data[close - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return close + 1;
    at = close + 1;
  }
  return std::nullopt;
}

std::optional<std::size_t> endOfJsonValue(std::string_view text, std::size_t from) {
  if (from >= text.size()) return std::nullopt;
  char first = text[from];
  if (first == '"') return endOfJsonString(text, from);
  if (first != '{' && first != '[') {
    std::size_t at = from;
    while (at < text.size() && !endsBareWord(text[at])) ++at;
    return at;
  }
  std::size_t depth = 0;
  for (std::size_t at = from; at < text.size(); ++at) {
    switch (text[at]) {
      case '"': {
        auto end = endOfJsonString(text, at);
        if (!end) return std::nullopt;
        at = *end - 1;
        break;
      }
      case '{':
      case '[': ++depth; break;
      case '}':
      case ']':
        if (--depth == 0) return at + 1;
        break;
      default: break;
    }
  }
  return std::nullopt;
}

}  // namespace marrowgate::util
