/*
 * Makes times that carry the local offset of their own instant. The offset is looked up again
 * after a shift, so a time moved across a daylight saving change shows the right hour.
 */
#include "core/base/date_time.h"

#include <algorithm>

#include "platform/local_time.h"

namespace marrowgate {

DateTime DateTime::local(Instant instant) {
  auto seconds = std::chrono::floor<std::chrono::seconds>(instant);
  return {instant, platform::utcOffsetAt(seconds)};
}

DateTime DateTime::after(std::int64_t seconds) const {
  constexpr std::int64_t kCentury = 100LL * 36525 * 864;  // 100 years of 365.25 days
  return local(instant + std::chrono::seconds(std::clamp(seconds, -kCentury, kCentury)));
}

DateTime DateTime::now() {
  return local(std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now()));
}

}  // namespace marrowgate
