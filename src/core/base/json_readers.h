// Tolerant readers of JSON values: what they cannot read becomes nothing,
// an empty list, or stays among a record's unknown keys.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "util/json_parse.h"

namespace marrowgate {

// Keys and values in their order. A Boost.JSON object keeps insertion order.
using JsonMap = boost::json::object;

// The object itself, or null: records copy what they keep of it onto the
// default heap (unknownKeys and readMembers do), never memory of the
// document they were read from.
const JsonMap* readMap(const boost::json::value* value);
std::vector<std::string> readStrings(const boost::json::value* value);
std::optional<std::int64_t> readInt(const boost::json::value* value);
std::optional<double> readDouble(const boost::json::value* value);
// The text of a string value.
std::optional<std::string> readString(const boost::json::value* value);

// The entries of the map whose key is not among the known keys, in order.
JsonMap unknownKeys(const JsonMap& map, std::initializer_list<std::string_view> known);

// A record's members read in one pass: the value of each known key at the
// key's place among the names (null when missing), and the entries of every
// other key in order, as unknownKeys gives them.
template <std::size_t N>
struct RecordMembers {
  std::array<const boost::json::value*, N> known{};
  JsonMap extra;
};

// The place of a key among a record's names, found while compiling: a key
// that is not among them does not compile.
template <std::size_t N>
consteval std::size_t placeOf(const std::array<std::string_view, N>& names, std::string_view key) {
  for (std::size_t at = 0; at < N; ++at) {
    if (names[at] == key) return at;
  }
  throw "the key is not among the record's names";
}

template <std::size_t N>
RecordMembers<N> readMembers(const JsonMap& map, const std::array<std::string_view, N>& names) {
  RecordMembers<N> members;
  for (const auto& entry : map) {
    const std::string_view key = entry.key();
    std::size_t at = 0;
    while (at < N && names[at] != key) ++at;
    if (at < N) {
      members.known[at] = &entry.value();
    } else {
      members.extra.emplace(key, entry.value());
    }
  }
  return members;
}

// The member of an enumeration whose name equals the value exactly. names
// lists the names in declaration order.
template <class Enum, std::size_t N>
std::optional<Enum> readKnownEnum(const boost::json::value* value, const std::array<std::string_view, N>& names) {
  if (value == nullptr || !value->is_string() || util::isNumberText(*value)) return std::nullopt;
  std::string_view text(value->get_string());
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

template <class Enum, std::size_t N>
Enum readEnum(const boost::json::value* value, const std::array<std::string_view, N>& names, Enum fallback) {
  return readKnownEnum<Enum>(value, names).value_or(fallback);
}

// When an enumeration value could not be read and its raw value is a text,
// keeps that text in extra under key, so that it is written back unchanged.
template <class Enum>
JsonMap keepUnknownName(JsonMap extra, std::string_view key, const std::optional<Enum>& parsed,
                        const boost::json::value* raw) {
  if (!parsed && raw != nullptr && raw->is_string()) extra[key] = *raw;
  return extra;
}

// The member of a map, or null when it is missing.
inline const boost::json::value* member(const JsonMap& map, std::string_view key) { return map.if_contains(key); }

}  // namespace marrowgate
