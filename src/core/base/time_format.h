// The time formats of the store and of texts shown to people.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/date_time.h"

namespace marrowgate {

// 2025-03-07T14:05:09+01:00: the time's own local fields and offset, no fraction.
std::string formatIsoLocal(const DateTime& time);

// 2:05 PM: the time on the machine's local clock, 12-hour form.
std::string formatClockTime(const DateTime& time);

// An ISO 8601 date and time: date, "T" or a space, hours and minutes,
// optional seconds and fraction, then "Z", an offset, or nothing for the
// machine's local time. Nothing for an absent or malformed text.
std::optional<DateTime> tryParseTime(std::optional<std::string_view> text);

}  // namespace marrowgate
