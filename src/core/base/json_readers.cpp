/*
 * Reads single values out of parsed JSON, giving nothing or an empty list for a value that is
 * missing or of the wrong kind. A JSON number can arrive either as a number or as its kept text,
 * which by kind is a string. The number readers therefore turn such text into a number first,
 * while the string readers pass it over.
 */
#include "core/base/json_readers.h"

#include <algorithm>
#include <cmath>

#include "util/json_parse.h"

namespace marrowgate {

namespace json = boost::json;

const JsonMap* readMap(const json::value* value) { return value == nullptr ? nullptr : value->if_object(); }

namespace {

// A number kept as its text, read as the parser reads numbers.
std::optional<json::value> numberOf(const json::value* value) {
  auto text = util::numberText(*value);
  if (!text) return std::nullopt;
  util::JsonParseResult parsed = util::parseJson(*text);
  // Only a real number gets through, so a reader that calls itself again with the result goes on
  // to the number kinds.
  if (!parsed.ok() || !parsed.value.is_number()) return std::nullopt;
  return std::move(parsed.value);
}

bool isText(const json::value& value) { return value.is_string() && !util::isNumberText(value); }

}  // namespace

std::vector<std::string> readStrings(const json::value* value) {
  std::vector<std::string> out;
  if (value == nullptr || !value->is_array()) return out;
  for (const auto& element : value->get_array()) {
    // Other elements are left out, so ["a", 1, "b"] gives two strings and the places shift.
    if (isText(element)) out.emplace_back(element.get_string());
  }
  return out;
}

std::optional<std::int64_t> readInt(const json::value* value) {
  if (value == nullptr) return std::nullopt;
  if (auto number = numberOf(value)) return readInt(&*number);
  if (value->is_int64()) return value->get_int64();
  if (value->is_uint64()) {
    auto u = value->get_uint64();
    // The cast would turn a larger value, such as 9223372036854775808, negative.
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value->is_double()) {
    double d = value->get_double();
    // Beyond ±2^63 no integer of ours can hold the value.
    if (!std::isfinite(d) || std::fabs(d) >= 9223372036854775808.0) return std::nullopt;
    // 2.5 gives 3 and -2.5 gives -3. The range check must come first, as casting a double that
    // does not fit is undefined.
    return static_cast<std::int64_t>(std::round(d));  // halves away from zero
  }
  return std::nullopt;
}

std::optional<double> readDouble(const json::value* value) {
  if (value == nullptr) return std::nullopt;
  if (auto number = numberOf(value)) return readDouble(&*number);
  if (value->is_double()) {
    double d = value->get_double();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
  }
  if (value->is_int64()) return static_cast<double>(value->get_int64());
  if (value->is_uint64()) return static_cast<double>(value->get_uint64());
  return std::nullopt;
}

std::optional<std::string> readString(const json::value* value) {
  if (value == nullptr || !isText(*value)) return std::nullopt;
  return std::string(value->get_string());
}

JsonMap unknownKeys(const JsonMap& map, std::initializer_list<std::string_view> known) {
  JsonMap extra;
  for (const auto& entry : map) {
    std::string_view key = entry.key();
    if (std::find(known.begin(), known.end(), key) == known.end()) extra.emplace(key, entry.value());
  }
  return extra;
}

}  // namespace marrowgate
