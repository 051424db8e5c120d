// Identifiers made from free text and times.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/base/date_time.h"

namespace marrowgate {

// The runs of a-z and 0-9 of the lower-cased text, without runs that are
// exactly "the", joined with "-"; "session" when no run is left.
std::string slug(std::string_view text);

std::string twoDigits(long long n);

// 20250307 for 7 March 2025, from the time's local fields.
std::string compactDate(const DateTime& time);

// prefix + date + "-" + hhmmss + "-" + slug(text) + "-" + n for the first n
// from 1 up that names no existing id.
std::string timestampedId(const DateTime& now, std::string_view text,
                          const std::function<bool(const std::string&)>& exists, std::string_view prefix = {});

}  // namespace marrowgate
