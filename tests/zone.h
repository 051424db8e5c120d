// Sets the machine's local time zone for one test, from a POSIX TZ text.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "system/test_system.h"

namespace marrowgate::testing {

class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setZone(zone);
  }
  ~ScopedZone() {
    if (old_) {
      setZone(old_->c_str());
    } else {
      resetZone();
    }
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace marrowgate::testing
