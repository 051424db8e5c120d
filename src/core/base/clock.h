// The clock every part that tells the time is given, so that a test can
// set the time it sees: the machine's own by default (DateTime::now).
#pragma once

#include <functional>

#include "core/base/date_time.h"

namespace marrowgate {

using Clock = std::function<DateTime()>;

}  // namespace marrowgate
