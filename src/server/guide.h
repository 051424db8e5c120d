// The guide for agents: the marrowgate skill file, built into the program
// from skills/marrowgate/SKILL.md.
#pragma once

#include <string_view>

namespace marrowgate {

std::string_view marrowgateGuide();

}  // namespace marrowgate
