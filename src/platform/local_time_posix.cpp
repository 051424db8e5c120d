/*
 * Converts between instants and the machine's local clock through the C library's time zone rules.
 */
#include "platform/local_time.h"

#include <ctime>

namespace marrowgate::platform {

std::chrono::seconds utcOffsetAt(std::chrono::sys_seconds instant) {
  std::time_t t = static_cast<std::time_t>(instant.time_since_epoch().count());
  std::tm fields{};
  if (localtime_r(&t, &fields) == nullptr) return std::chrono::seconds(0);
  return std::chrono::seconds(fields.tm_gmtoff);
}

std::optional<std::chrono::sys_seconds> instantOfLocal(int year, int month, int day, int hour, int minute, int second) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  // A negative value lets mktime work out whether summer time applies.
  fields.tm_isdst = -1;
  std::time_t t = std::mktime(&fields);
  // -1 is also a real instant, one second before 1970 in UTC, which local clocks show in either
  // year.
  if (t == static_cast<std::time_t>(-1) && !(year == 1969 || year == 1970)) return std::nullopt;
  return std::chrono::sys_seconds(std::chrono::seconds(t));
}

}  // namespace marrowgate::platform
