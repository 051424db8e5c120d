#include "core/base/date_time.h"

#include "platform/local_time.h"

namespace marrowgate {

DateTime DateTime::local(Instant instant) {
  auto seconds = std::chrono::floor<std::chrono::seconds>(instant);
  return {instant, platform::utcOffsetAt(seconds)};
}

DateTime DateTime::now() {
  return local(std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now()));
}

}  // namespace marrowgate
