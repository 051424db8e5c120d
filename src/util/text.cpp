/*
 * Implements the text helpers directly on UTF-8 bytes, with no locale and no state kept between
 * calls. Functions that need a character's value go through one strict decoder, decodeAt, whose
 * result 0 marks a malformed byte; the caller decides what follows: stop, fail, copy the byte, or
 * put U+FFFD and go on one byte later. Functions that return a string_view, or a vector of them,
 * point into the caller's text, which must outlive the result.
 */
#include "util/text.h"

#include <algorithm>
#include <cstdint>

namespace marrowgate::util {

namespace {

bool isUnicodeSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 ||
         c == 0xFEFF;
}

// Decodes the character that starts at text[i]; returns its length in bytes,
// or 0 when the bytes there are not a well-formed UTF-8 character.
std::size_t decodeAt(std::string_view text, std::size_t i, char32_t& c) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  // Left out are bytes that never start a character: 80 to BF continue one, C0 and C1 could only
  // start overlong forms, and F5 upward would pass U+10FFFF.
  std::size_t length = b0 < 0x80                  ? 1
                       : b0 >= 0xC2 && b0 <= 0xDF ? 2
                       : b0 >= 0xE0 && b0 <= 0xEF ? 3
                       : b0 >= 0xF0 && b0 <= 0xF4 ? 4
                                                  : 0;
  // Tested before the loop reads on, so a character cut off by the end of the text counts as
  // malformed and is not read past.
  if (length == 0 || i + length > text.size()) return 0;
  // The mask keeps the first byte's own bits: for length 3, 0x7F >> 3 is 0x0F. E2 82 AC gives 0x2,
  // then 0x82, then 0x20AC.
  c = length == 1 ? b0 : b0 & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
  bool surrogate = c >= 0xD800 && c <= 0xDFFF;
  // By now c has been overwritten, so callers must not use it when the result is 0.
  if (overlong || surrogate || c > 0x10FFFF) return 0;
  return length;
}

// The start of the character that ends just before text[end].
std::size_t startBefore(std::string_view text, std::size_t end) {
  // Needs end > 0. It steps back over at most three continuation bytes and may stop on a malformed
  // one, so the caller must decode from here and check the length.
  std::size_t i = end - 1;
  while (i > 0 && end - i < 4 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

std::string_view trim(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  char32_t c = 0;
  while (begin < end) {
    std::size_t length = decodeAt(text, begin, c);
    if (length == 0 || !isUnicodeSpace(c)) break;
    begin += length;
  }
  while (end > begin) {
    std::size_t start = startBefore(text, end);
    std::size_t length = decodeAt(text, start, c);
    // The character must end exactly at end. With a space and then a stray 0x80, the space decodes
    // with length 1, one byte is left over, and trimming stops.
    if (length == 0 || start + length != end || !isUnicodeSpace(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// Counts without validating: a stray continuation byte adds nothing here, while toUtf16 makes one
// unit of it.
std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (char ch : text) {
    auto b = static_cast<unsigned char>(ch);
    if ((b & 0xC0) != 0x80) ++units;  // every character's first byte
    if (b >= 0xF0) ++units;           // a four-byte character is a surrogate pair
  }
  return units;
}

bool isValidUtf8(std::string_view text) {
  char32_t c = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = decodeAt(text, i, c);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::u16string toUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input: no character gives more units than it has bytes, and a malformed byte
  // gives one.
  out.reserve(text.size());
  char32_t c = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = decodeAt(text, i, c);
    if (length == 0) {
      c = 0xFFFD;
      length = 1;
    }
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600 after the subtraction; its upper bits 0x3D give D83D and its lower
      // ten, 0x200, give DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += length;
  }
  return out;
}

std::string fromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // The ++i takes the low half, so the loop goes on after the pair. D83D DE00 gives 0x10000 +
      // 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string replaceMalformedUtf8(std::string_view text) {
  if (isValidUtf8(text)) return std::string(text);
  std::string out;
  // Each replacement adds two bytes net, so the spare 8 cover four of them before the string has
  // to grow.
  out.reserve(text.size() + 8);
  char32_t c = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = decodeAt(text, i, c);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so E2 82 followed by "a" gives two U+FFFD and keeps the "a".
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

std::string_view firstCharacters(std::string_view text, std::size_t n) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
    // Cuts at the first byte of character n + 1, which keeps the last bytes of character n. With n
    // = 0 the result is empty.
    if (characters++ == n) return text.substr(0, i);
  }
  return text;
}

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

std::string collapseWhiteSpace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool inSpace = false;
  char32_t c = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = decodeAt(text, i, c);
    // A malformed byte is never white space: it ends the run and is copied unchanged.
    if (length != 0 && isUnicodeSpace(c)) {
      if (!inSpace) out.push_back(' ');
      inSpace = true;
      i += length;
      continue;
    }
    inSpace = false;
    std::size_t take = length == 0 ? 1 : length;
    out.append(text.substr(i, take));
    i += take;
  }
  return out;
}

bool isPlainFileName(std::string_view text, std::string_view prefix, std::size_t maxStem,
                     std::initializer_list<std::string_view> extensions) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  for (std::string_view extension : extensions) {
    // The first extension that matches decides. With ".gz" listed before ".tar.gz", "a.tar.gz"
    // fails, because the stem "a.tar" holds a dot.
    if (!text.ends_with(extension)) continue;
    std::string_view stem = text.substr(0, text.size() - extension.size());
    if (stem.empty() || stem.size() > maxStem) return false;
    return std::all_of(stem.begin(), stem.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
  }
  return false;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  // Bytes of multi-byte characters lie outside A to Z, so they pass unchanged.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

std::string asciiUpper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return out;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(separator, start)) != std::string_view::npos; start = end + 1) {
    pieces.push_back(text.substr(start, end - start));
  }
  // Pushed even when empty: "a," gives "a" and "", and an empty text gives one empty piece.
  pieces.push_back(text.substr(start));
  return pieces;
}

std::string shellWord(std::string_view text) {
  std::string word = "'";
  for (char c : text) {
    if (c == '\'') {
      // The text it's becomes 'it'\''s', and an empty text becomes '', still one word.
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + "'";
}

}  // namespace marrowgate::util
