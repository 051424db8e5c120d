#include "util/json_parse.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

#include <charconv>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "util/json_write.h"
#include "util/text.h"

namespace marrowgate::util {
namespace json = boost::json;

namespace {

// appendString in json_write.cpp tests for the same byte by its literal value, so the two must
// change together.
constexpr char kNumberTextMark = '\xff';

// A basic_parser handler that builds the value on a value_stack, like the
// library's own parser, but reads floating-point numbers with from_chars.
class ExactHandler {
 public:
  // basic_parser takes its size limits from these constants and fails the parse when one is
  // exceeded.
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  // Its working stack starts in the handler's own buffer: a small document
  // is parsed without taking memory for it.
  ExactHandler() : stack({}, scratch_, sizeof scratch_) {}
  ExactHandler(const ExactHandler&) = delete;
  ExactHandler& operator=(const ExactHandler&) = delete;

  json::value_stack stack;
  bool keepNumberText = false;
  bool refuseDuplicateKeys = false;
  std::string refusal;  // why a handler call failed the parse

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_array_begin(json::error_code&) { return true; }
  bool on_array_end(std::size_t n, json::error_code&) {
    // Replaces the top n values with one array holding them, which is why each element must have
    // pushed exactly one value before.
    stack.push_array(n);
    return true;
  }
  bool on_object_begin(json::error_code&) {
    // One set of keys per open object, innermost last, so the same key in an outer and an inner
    // object is no duplicate.
    if (refuseDuplicateKeys) keys_.emplace_back();
    return true;
  }
  bool on_object_end(std::size_t n, json::error_code&) {
    if (refuseDuplicateKeys) keys_.pop_back();
    stack.push_object(n);
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
    // A string may come in pieces; push_chars gathers them until on_string or on_key supplies the
    // last one.
    stack.push_chars(s);
    return true;
  }
  bool on_string(json::string_view s, std::size_t, json::error_code&) {
    stack.push_string(s);
    return true;
  }
  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    // The stack does not give back the characters it gathers, so the key is collected a second
    // time for the comparison.
    if (refuseDuplicateKeys) key_.append(s.data(), s.size());
    stack.push_chars(s);
    return true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code& ec) {
    if (refuseDuplicateKeys) {
      key_.append(s.data(), s.size());
      if (!keys_.back().insert(key_).second) {
        refusal = "the key \"" + key_ + "\" is there twice";
        // A handler that returns false must also set the error code; the readable reason travels
        // in refusal.
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
      }
      key_.clear();
    }
    stack.push_key(s);
    return true;
  }
  bool on_number_part(json::string_view s, json::error_code&) {
    number_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, json::string_view s, json::error_code&) {
    std::string_view text = wholeNumber(s);
    // keptAsText pushes a string itself when it returns true, so exactly one value lands on the
    // stack either way. For 12 both texts agree and the integer is pushed.
    if (!keepNumberText || !keptAsText(text, std::to_string(i))) stack.push_int64(i);
    // Cleared only after the last use of text, which may be a view into this buffer.
    number_.clear();
    return true;
  }
  bool on_uint64(std::uint64_t u, json::string_view s, json::error_code&) {
    std::string_view text = wholeNumber(s);
    if (!keepNumberText || !keptAsText(text, std::to_string(u))) stack.push_uint64(u);
    number_.clear();
    return true;
  }
  bool on_double(double d, json::string_view s, json::error_code&) {
    std::string_view text = wholeNumber(s);
    double exact = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), exact);
    // from_chars reports out-of-range for overflow and for underflow below the
    // smallest subnormal; the parser's own value is right in both cases.
    double value = ec == std::errc() && end == text.data() + text.size() ? exact : d;
    // With numbers kept, 1e2 has the value 100 and would be written 100.0, so the text stays; 1.5
    // is written 1.5 and becomes a double.
    if (!keepNumberText || !keptAsText(text, formatDouble(value))) stack.push_double(value);
    number_.clear();
    return true;
  }
  bool on_bool(bool b, json::error_code&) {
    stack.push_bool(b);
    return true;
  }
  bool on_null(json::error_code&) {
    stack.push_null();
    return true;
  }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

 private:
  alignas(std::max_align_t) unsigned char scratch_[1024];

  // The number's whole text: its earlier parts and the last.
  std::string_view wholeNumber(json::string_view last) {
    // Usually the number comes whole and is viewed in place; the view lasts until number_ is
    // changed.
    if (number_.empty()) return {last.data(), last.size()};
    number_.append(last.data(), last.size());
    return number_;
  }

  // Keeps the number as its text when it would be written back otherwise;
  // asked only where numbers are kept, so other reads pay nothing for it.
  bool keptAsText(std::string_view text, const std::string& written) {
    if (text == written) return false;
    std::string kept(1, kNumberTextMark);
    kept.append(text);
    stack.push_string(kept);
    return true;
  }

  std::string number_;
  std::string key_;
  std::vector<std::unordered_set<std::string>> keys_;
};

// A syntax error covers far more than surrogates, so a match only means the text is worth
// scanning. If the scan replaces nothing, parseWith reports the first error.
bool isSurrogateFailure(const json::error_code& ec) {
  return ec == json::error::illegal_leading_surrogate || ec == json::error::illegal_trailing_surrogate ||
         ec == json::error::syntax;
}

// The UTF-8-like form of a lone surrogate (WTF-8): three bytes that valid
// UTF-8 never holds, so the writer can tell them and escape them again.
void appendWtf8(std::string& out, unsigned code) {
  // For D800 this gives ED A0 80. The three-byte form suits codes from 0x800 to 0xFFFF, which
  // includes all surrogates.
  out.push_back(static_cast<char>(0xE0 | (code >> 12)));
  out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
}

std::optional<unsigned> escapedUnit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned code = 0;
  auto [end, ec] = std::from_chars(text.data() + at + 2, text.data() + at + 6, code, 16);
  // from_chars stops quietly at the first character that is no hex digit, so the end is compared
  // to insist on all four.
  if (ec != std::errc() || end != text.data() + at + 6) return std::nullopt;
  return code;
}

// The text with every lone surrogate escape inside a string replaced by its
// WTF-8 bytes; nothing when there is none.
std::optional<std::string> withLoneSurrogatesInline(std::string_view text) {
  std::string out;
  bool inString = false, replaced = false;
  // Everything before this offset is already in out or replaced; unchanged stretches are copied in
  // one piece when the next replacement comes.
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!inString) {
      inString = c == '"';
      continue;
    }
    if (c == '"') {
      inString = false;
      continue;
    }
    if (c != '\\') continue;
    auto unit = escapedUnit(text, i);
    if (!unit) {
      ++i;  // the escaped character
      continue;
    }
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      auto next = escapedUnit(text, i + 6);
      if (next && *next >= 0xDC00 && *next <= 0xDFFF) {
        // The loop adds one more, which makes the twelve characters of two escapes.
        i += 11;  // a proper pair
        continue;
      }
    } else if (*unit < 0xDC00 || *unit > 0xDFFF) {
      i += 5;
      continue;
    }
    out.append(text.substr(copied, i - copied));
    appendWtf8(out, *unit);
    copied = i + 6;
    i += 5;
    replaced = true;
  }
  if (!replaced) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

struct ParseSettings {
  std::size_t maxDepth;
  bool keepNumberText;
  bool refuseDuplicateKeys;
};

std::string positionOf(std::string_view text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

JsonParseResult parseWith(std::string_view text, json::storage_ptr storage, const ParseSettings& settings,
                          bool lenientUtf8) {
  json::parse_options options;
  options.max_depth = settings.maxDepth;
  options.allow_invalid_utf8 = lenientUtf8;
  json::basic_parser<ExactHandler> parser{options};
  // Storage is copied here rather than moved, because the second read needs it too.
  parser.handler().stack.reset(storage);
  parser.handler().keepNumberText = settings.keepNumberText;
  parser.handler().refuseDuplicateKeys = settings.refuseDuplicateKeys;
  json::error_code ec;
  // The false says that no more input follows, so a document that breaks off is an error rather
  // than a pause.
  std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (!ec && used < text.size()) ec = json::error::extra_data;
  // The second read accepts malformed bytes anywhere, so the text has to be valid UTF-8 before its
  // escapes are replaced. As that read is lenient, it cannot start a third.
  if (ec && !lenientUtf8 && isSurrogateFailure(ec) && isValidUtf8(text)) {
    // The parser refuses lone surrogates; the text holds them as WTF-8 bytes
    // instead, and is read again allowing just those.
    if (auto inlined = withLoneSurrogatesInline(text)) return parseWith(*inlined, storage, settings, true);
  }
  if (ec) {
    std::string what = parser.handler().refusal.empty() ? ec.message() : parser.handler().refusal;
    // The position is always appended, so error is never empty on failure, which ok() relies on.
    return {json::value(), what + " at " + positionOf(text, used)};
  }
  return {parser.handler().stack.release(), {}};
}

}  // namespace

JsonParseResult parseJson(std::string_view text, json::storage_ptr storage, std::size_t maxDepth) {
  return parseWith(text, std::move(storage), {maxDepth, false, false}, false);
}

JsonParseResult parseStoredJson(std::string_view text, json::storage_ptr storage, StoredJsonOptions options) {
  return parseWith(text, std::move(storage), {options.maxDepth, options.keepNumberText, options.refuseDuplicateKeys},
                   false);
}

bool isNumberText(const json::value& value) {
  return value.is_string() && !value.get_string().empty() && value.get_string().front() == kNumberTextMark;
}

// The view points into the value's own string, past the mark, and is valid only while that value
// lives unchanged.
std::optional<std::string_view> numberText(const json::value& value) {
  if (!isNumberText(value)) return std::nullopt;
  std::string_view text(value.get_string());
  return text.substr(1);
}

}  // namespace marrowgate::util
