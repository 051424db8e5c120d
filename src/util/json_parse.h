// Parsing JSON text into a Boost.JSON value, with every floating-point
// number converted from its own text so that it reads back exactly.
#pragma once

#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>
#include <boost/system/result.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace marrowgate::util {

struct JsonParseError {
  std::string description;  // what went wrong and where, for people
};

// Parses one JSON document. Numbers with a fraction or exponent become the
// double nearest to their text; integers become int64 or uint64 when they fit
// and the nearest double otherwise. Strings must be valid UTF-8.
struct JsonParseResult {
  boost::json::value value;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

// The value's memory comes from storage (the default heap when none is given).
// Documents nested deeper than maxDepth are refused. A lone UTF-16 surrogate
// escape ("\ud800"), which JavaScript writes, is read into the string as the
// three bytes of its WTF-8 form, and written back as the same escape.
JsonParseResult parseJson(std::string_view text, boost::json::storage_ptr storage = {}, std::size_t maxDepth = 32);

// How files that other programs also write are read, so that what this
// system does not use is written back as it was.
struct StoredJsonOptions {
  std::size_t maxDepth = 1000;
  // A number whose text would be written back differently (1e2, 1e400, a
  // 30-digit integer, -0) is kept as its text: see numberText.
  bool keepNumberText = true;
  // A key twice in one object fails the parse, naming it, instead of one of
  // the two being dropped.
  bool refuseDuplicateKeys = false;
};
JsonParseResult parseStoredJson(std::string_view text, boost::json::storage_ptr storage = {},
                                StoredJsonOptions options = {});

// A number kept as its text is a string value that begins with a byte that
// UTF-8 never has; the writers write its text as it is, without quotes.
bool isNumberText(const boost::json::value& value);
// The text of such a number, or nothing.
std::optional<std::string_view> numberText(const boost::json::value& value);

}  // namespace marrowgate::util
