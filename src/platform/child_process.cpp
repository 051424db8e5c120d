/*
 * Moves a quiet child by taking over its process, descriptors and handles, leaving the source with
 * empty values so that its destructor has no process to end.
 */
#include "platform/child_process.h"

namespace marrowgate::platform {

QuietChild::QuietChild(QuietChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      output_(std::exchange(other.output_, -1)),
      exitSignal_(std::exchange(other.exitSignal_, -1)),
      collected_(other.collected_),
      sweep_(other.sweep_),
      childrenBefore_(std::move(other.childrenBefore_)),
      exitCode_(other.exitCode_),
      process_(std::exchange(other.process_, 0)),
      tree_(std::exchange(other.tree_, 0)) {}

}  // namespace marrowgate::platform
