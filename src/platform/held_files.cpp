/*
 * Moves held files between holders, letting go of the target's own files first.
 */
#include "platform/held_files.h"

namespace marrowgate::platform {

HeldFiles& HeldFiles::operator=(HeldFiles&& other) noexcept {
  if (this != &other) {
    release();
    held_ = std::move(other.held_);
    other.held_.clear();
  }
  return *this;
}

}  // namespace marrowgate::platform
