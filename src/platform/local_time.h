// The machine's local time zone.
#pragma once

#include <chrono>
#include <optional>

namespace marrowgate::platform {

// How far the machine's local time is ahead of UTC at the instant.
std::chrono::seconds utcOffsetAt(std::chrono::sys_seconds instant);

// The instant at which the machine's local clock shows the given fields, or
// nothing when the fields name no time. month is 1 to 12.
std::optional<std::chrono::sys_seconds> instantOfLocal(int year, int month, int day, int hour, int minute, int second);

}  // namespace marrowgate::platform
