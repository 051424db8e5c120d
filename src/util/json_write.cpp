#include "util/json_write.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace marrowgate::util {
namespace json = boost::json;

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Characters JSON cannot carry as they are: control characters, '"' and '\\'.
constexpr auto kNeedsEscape = [] {
  // Indexed by byte value. Entries from 0x80 up stay false, since appendString handles those bytes
  // before it looks here.
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = true;
  table['"'] = table['\\'] = true;
  return table;
}();

bool inRange(const char* p, unsigned low, unsigned high) {
  // Where char is signed, a byte such as 0xA0 would be negative and miss its range without this
  // cast.
  unsigned c = static_cast<unsigned char>(*p);
  return c >= low && c <= high;
}

// The length of the well-formed UTF-8 character at p, 0 when there is none;
// a lone surrogate in its WTF-8 form (ED A0..BF xx) counts as 3 and is told
// by surrogate.
std::size_t characterAt(const char* p, const char* end, bool& surrogate) {
  surrogate = false;
  const std::size_t left = static_cast<std::size_t>(end - p);
  const unsigned c = static_cast<unsigned char>(*p);
  // Checks that count bytes are there, then that those from index `from` on are continuation
  // bytes; count is the length of the whole character, not of its tail.
  auto tail = [&](std::size_t from, std::size_t count) {
    if (left < count) return false;
    for (std::size_t i = from; i < count; ++i) {
      if (!inRange(p + i, 0x80, 0xBF)) return false;
    }
    return true;
  };
  // C0 and C1 are left out because they could only begin an overlong form of an ASCII character.
  if (c >= 0xC2 && c <= 0xDF) return tail(1, 2) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3) return 0;
    // A second byte below A0 would be an overlong form of a character that fits in two bytes.
    if (c == 0xE0 && !inRange(p + 1, 0xA0, 0xBF)) return 0;
    if (!tail(1, 3)) return 0;
    surrogate = c == 0xED && inRange(p + 1, 0xA0, 0xBF);
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4) return 0;
    // The same for four bytes: below 90 the character would fit in three. After F4, anything above
    // 8F would pass U+10FFFF, the last code point.
    if (c == 0xF0 && !inRange(p + 1, 0x90, 0xBF)) return 0;
    if (c == 0xF4 && !inRange(p + 1, 0x80, 0x8F)) return 0;
    return tail(1, 4) ? 4 : 0;
  }
  return 0;
}

// The first byte from p on that JSON cannot carry as it is or that begins
// a character of more than one byte; end when there is none. Eight bytes at
// a time while none of them is such a byte.
const char* nextToLookAt(const char* p, const char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  while (end - p >= 8) {
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, p, sizeof bytes);
    // A high bit left in a lane marks a byte of 0x80 or more, below 0x20,
    // or equal to '"' or '\\'; a borrow can only mark a lane above one
    // that is marked already.
    const std::uint64_t quote = bytes ^ (kOnes * '"');
    const std::uint64_t backslash = bytes ^ (kOnes * '\\');
    const std::uint64_t marked =
        (bytes | ((bytes - kOnes * 0x20) & ~bytes) | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash)) &
        kHigh;
    if (marked != 0) break;
    p += 8;
  }
  for (; p != end; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte >= 0x80 || kNeedsEscape[byte]) return p;
  }
  return end;
}

// The longest run of spaces one append gives; deeper lines take more.
constexpr std::string_view kLineAndSpaces = "\n                                                                ";

// What comes before an item: the comma after the one before it, and with an
// indent its own line; one append for both, as they are most of a board.
void appendBreak(std::string& out, bool comma, int indent, int depth) {
  const std::size_t spaces = static_cast<std::size_t>(indent) * static_cast<std::size_t>(depth);
  if (comma) out.push_back(',');
  if (indent <= 0) return;
  if (spaces < kLineAndSpaces.size()) {
    out.append(kLineAndSpaces.data(), spaces + 1);
  } else {
    out.push_back('\n');
    out.append(spaces, ' ');
  }
}

// Writes the string as JSON. What JSON always carries as UTF-8 stays as it
// is; a lone surrogate is escaped as \uXXXX, and a byte that is not part of a
// character becomes U+FFFD, so the text written is always valid UTF-8.
void appendString(std::string& out, json::string_view s) {
  if (!s.empty() && s.front() == '\xff') {
    out.append(s.data() + 1, s.size() - 1);  // a number kept as its text
    return;
  }
  const char* run = s.data();
  const char* end = s.data() + s.size();
  const char* p = nextToLookAt(run, end);
  if (p == end && s.size() <= 62) {
    // Most strings of a board are short and plain: one append.
    char quoted[64];
    quoted[0] = '"';
    std::memcpy(quoted + 1, s.data(), s.size());
    quoted[s.size() + 1] = '"';
    out.append(quoted, s.size() + 2);
    return;
  }
  out.push_back('"');
  for (; p != end; p = nextToLookAt(p, end)) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      bool surrogate = false;
      std::size_t length = characterAt(p, end, surrogate);
      if (length > 0 && !surrogate) {
        p += length;
        continue;
      }
      out.append(run, p);
      if (surrogate) {
        unsigned code = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(p[1]) & 0x3Fu) << 6) |
                        (static_cast<unsigned char>(p[2]) & 0x3Fu);
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(code >> shift) & 0xF]);
        p += 3;
      } else {
        out += "\xEF\xBF\xBD";
        p += 1;
      }
      run = p;
      continue;
    }
    out.append(run, p);
    run = p + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
    ++p;
  }
  out.append(run, end);
  out.push_back('"');
}

void appendDouble(std::string& out, double number) {
  if (!std::isfinite(number)) {
    // JSON has no infinity or NaN; such a number cannot be read back anyway.
    out += "null";
    return;
  }
  char buffer[64];
  // Without a precision, to_chars gives the shortest digits that read back to the same double.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
  (void)ec;  // 64 characters always hold the shortest form of a double
  bool point = false;
  for (char* p = buffer; p != end; ++p) {
    if (*p == '.' || *p == 'e') point = true;
    if (*p == '+') continue;  // 1e+21 is written 1e21
    out.push_back(*p);
  }
  // 100 becomes 100.0; without this it would be read back as an integer. An exponent already marks
  // a double, so 1e21 gets nothing added.
  if (!point) out += ".0";
}

template <class Integer>
void appendInteger(std::string& out, Integer number) {
  // The longest 64-bit integers take 20 characters, sign included.
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
  (void)ec;
  out.append(buffer, end);
}

void newline(std::string& out, int indent, int depth) { appendBreak(out, false, indent, depth); }

// Declared early because objects and values write each other.
void appendValue(std::string& out, const json::value& value, int indent, int depth);

void appendObject(std::string& out, const json::object& object, int indent, int depth) {
  if (object.empty()) {
    out += "{}";
    return;
  }
  out.push_back('{');
  bool first = true;
  for (const auto& member : object) {
    if (!first) out.push_back(',');
    first = false;
    // Depth is the level of the object itself: members stand one level deeper, and the closing
    // brace returns to the object's own. With indent 2 at depth 1, members get 4 spaces and the
    // brace 2.
    if (indent > 0) newline(out, indent, depth + 1);
    appendString(out, member.key());
    out += indent > 0 ? ": " : ":";
    appendValue(out, member.value(), indent, depth + 1);
  }
  if (indent > 0) newline(out, indent, depth);
  out.push_back('}');
}

void appendArray(std::string& out, const json::array& array, int indent, int depth) {
  if (array.empty()) {
    out += "[]";
    return;
  }
  out.push_back('[');
  bool first = true;
  for (const auto& element : array) {
    if (!first) out.push_back(',');
    first = false;
    if (indent > 0) newline(out, indent, depth + 1);
    appendValue(out, element, indent, depth + 1);
  }
  if (indent > 0) newline(out, indent, depth);
  out.push_back(']');
}

void appendValue(std::string& out, const json::value& value, int indent, int depth) {
  switch (value.kind()) {
    case json::kind::null: out += "null"; return;
    case json::kind::bool_: out += value.get_bool() ? "true" : "false"; return;
    case json::kind::int64: appendInteger(out, value.get_int64()); return;
    case json::kind::uint64: appendInteger(out, value.get_uint64()); return;
    case json::kind::double_: appendDouble(out, value.get_double()); return;
    case json::kind::string: appendString(out, value.get_string()); return;
    case json::kind::array: appendArray(out, value.get_array(), indent, depth); return;
    case json::kind::object: appendObject(out, value.get_object(), indent, depth); return;
  }
}

}  // namespace

// Adds to what out already holds; nothing is cleared.
void appendJson(std::string& out, const json::value& value, int indent) { appendValue(out, value, indent, 0); }

std::size_t depthOf(const json::value& value) {
  // Without recursion, so any value the parser accepted can be measured.
  std::size_t deepest = 0;
  // Containers still to visit, with the number of levels around them. For [[1],2] the outer array
  // gives 1, the inner one 2, and the scalars add nothing, so the result is 2.
  std::vector<std::pair<const json::value*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    auto [at, depth] = pending.back();
    pending.pop_back();
    if (at->is_array()) {
      deepest = std::max(deepest, depth + 1);
      for (const json::value& element : at->get_array()) pending.push_back({&element, depth + 1});
    } else if (at->is_object()) {
      deepest = std::max(deepest, depth + 1);
      for (const auto& member : at->get_object()) pending.push_back({&member.value(), depth + 1});
    }
  }
  return deepest;
}

// Room an object's or array's text starts with: most are answers of a few
// hundred bytes, which would otherwise grow through five reallocations.
constexpr std::size_t kFirstReserve = 512;

std::string writeJson(const json::value& value, int indent) {
  std::string out;
  appendJson(out, value, indent);
  return out;
}

std::string writeJson(const json::object& object, int indent) {
  std::string out;
  out.reserve(kFirstReserve);
  appendObject(out, object, indent, 0);
  return out;
}

std::string writeJson(const json::array& array, int indent) {
  std::string out;
  out.reserve(kFirstReserve);
  appendArray(out, array, indent, 0);
  return out;
}

void JsonTextWriter::beforeItem() {
  if (keyed_) {
    keyed_ = false;
    return;
  }
  if (empty_.empty()) return;
  appendBreak(out_, !empty_.back(), indent_, static_cast<int>(empty_.size()));
  empty_.back() = false;
}

void JsonTextWriter::open(char bracket) {
  // Comes before the new level is pushed, because the bracket itself is an item of the level
  // around it.
  beforeItem();
  out_.push_back(bracket);
  empty_.push_back(true);
}

void JsonTextWriter::close(char bracket) {
  // A level must be open here. Its flag is read before it is popped, so that an empty one closes
  // as {} or [] with no line break, and the bracket is indented for the outer level.
  bool wasEmpty = empty_.back();
  empty_.pop_back();
  if (!wasEmpty && indent_ > 0) newline(out_, indent_, static_cast<int>(empty_.size()));
  out_.push_back(bracket);
}

void JsonTextWriter::key(std::string_view name) {
  beforeItem();
  appendString(out_, json::string_view(name.data(), name.size()));
  out_ += indent_ > 0 ? ": " : ":";
  // Makes the next beforeItem skip the separator, so the value stays on the line of its key.
  keyed_ = true;
}

void JsonTextWriter::value(const json::value& item) {
  beforeItem();
  // The number of open levels serves as the depth, so a nested value is indented as if the whole
  // document were written at once.
  appendValue(out_, item, indent_, static_cast<int>(empty_.size()));
}

void JsonTextWriter::value(const json::object& object) {
  beforeItem();
  appendObject(out_, object, indent_, static_cast<int>(empty_.size()));
}

void JsonTextWriter::string(std::string_view text) {
  beforeItem();
  appendString(out_, json::string_view(text.data(), text.size()));
}

void JsonTextWriter::integer(std::int64_t number) {
  beforeItem();
  appendInteger(out_, number);
}

void JsonTextWriter::number(double number) {
  beforeItem();
  appendDouble(out_, number);
}

void JsonTextWriter::boolean(bool flag) {
  beforeItem();
  out_ += flag ? "true" : "false";
}

void JsonTextWriter::null() {
  beforeItem();
  out_ += "null";
}

// Goes through key and value, so members join those already written with the right commas. An
// object must be open.
void JsonTextWriter::members(const json::object& object) {
  for (const auto& member : object) {
    key(std::string_view(member.key().data(), member.key().size()));
    value(member.value());
  }
}

// json_parse.cpp compares this with a number's source text to decide whether to keep that text, so
// it has to match what appendDouble writes.
std::string formatDouble(double number) {
  std::string out;
  appendDouble(out, number);
  return out;
}

}  // namespace marrowgate::util
