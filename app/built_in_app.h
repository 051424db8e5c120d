// The board app's files as built into the program.
#pragma once

#include <optional>
#include <string_view>

#include "server/app_assets.h"

namespace marrowgate {

// The file at a path under /app/ ("" is the page), or nothing.
std::optional<AppAsset> builtInAppAsset(std::string_view path);

}  // namespace marrowgate
