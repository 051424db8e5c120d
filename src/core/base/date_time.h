// A moment together with the offset from UTC of the clock that shows it.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>

namespace marrowgate {

using Instant = std::chrono::sys_time<std::chrono::microseconds>;

struct DateTime {
  Instant instant;
  std::chrono::seconds offset{0};  // local time minus UTC

  // The instant as the machine's local clock shows it.
  static DateTime local(Instant instant);
  // The present moment on the machine's local clock.
  static DateTime now();

  // The local time that many seconds later (earlier when negative), held
  // within 100 years either way so that no count of seconds wraps around.
  DateTime after(std::int64_t seconds) const;

  // The local calendar time: the instant shifted by the offset.
  Instant localFields() const { return instant + offset; }

  // Times compare by their instants alone.
  bool operator==(const DateTime& other) const { return instant == other.instant; }
  auto operator<=>(const DateTime& other) const { return instant <=> other.instant; }
};

}  // namespace marrowgate
