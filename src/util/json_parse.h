// Parsing JSON text into a Boost.JSON value, with every floating-point
// number converted from its own text so that it reads back exactly.
#pragma once

#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>
#include <boost/system/result.hpp>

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
// Documents nested deeper than maxDepth are refused.
JsonParseResult parseJson(std::string_view text, boost::json::storage_ptr storage = {}, std::size_t maxDepth = 32);

}  // namespace marrowgate::util
