// The board app's files as the server hands them out under /app/.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace marrowgate {

struct AppAsset {
  std::string_view contentType;
  std::string_view body;
};

// The file at a path under /app/ ("" is the page itself), or nothing.
using AppAssets = std::function<std::optional<AppAsset>(std::string_view path)>;

}  // namespace marrowgate
