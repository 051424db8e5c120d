#include "platform/local_time.h"

#include <ctime>

namespace marrowgate::platform {

// The C runtime's zone: TZ when it is set, else the system's time zone.
std::chrono::seconds utcOffsetAt(std::chrono::sys_seconds instant) {
  __time64_t t = static_cast<__time64_t>(instant.time_since_epoch().count());
  std::tm fields{};
  if (::_localtime64_s(&fields, &t) != 0) return std::chrono::seconds(0);
  // The local fields read as UTC are ahead of the instant by the offset.
  __time64_t asUtc = ::_mkgmtime64(&fields);
  if (asUtc == -1) return std::chrono::seconds(0);
  return std::chrono::seconds(asUtc - t);
}

std::optional<std::chrono::sys_seconds> instantOfLocal(int year, int month, int day, int hour, int minute, int second) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;
  __time64_t t = ::_mktime64(&fields);
  if (t == -1) return std::nullopt;
  return std::chrono::sys_seconds(std::chrono::seconds(t));
}

}  // namespace marrowgate::platform
