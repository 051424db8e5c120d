// A short coloured tag shown beside a title.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "core/base/json_readers.h"
#include "core/base/result.h"
#include "util/json_write.h"

namespace marrowgate {

struct Flair {
  std::string text;
  std::optional<std::string> color;  // "#RRGGBB" in upper case
  JsonMap extra;

  // A bare string, or an object with a string "text"; nothing otherwise.
  static std::optional<Flair> fromJson(const boost::json::value& value);
  // A bare string when there is neither a color nor an extra key.
  void write(util::JsonTextWriter& writer) const;
  boost::json::value toJson() const;
  // The text, or text "=" color.
  std::string textForm() const;

  bool operator==(const Flair& other) const { return text == other.text && color == other.color; }
};

// At most 4 tags, each one trimmed line of at most 24 characters, colors
// "#RRGGBB" (upper-cased); the first broken rule is the failure.
Result<std::vector<Flair>> checkFlair(const std::vector<Flair>& flair);

}  // namespace marrowgate
