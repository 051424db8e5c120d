// This program's own version, the one releases are compared with.
#pragma once

#include <string_view>

namespace marrowgate {

inline constexpr std::string_view kProgramVersion = "0.2.9";

}  // namespace marrowgate
