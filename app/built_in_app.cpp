#include "built_in_app.h"

namespace marrowgate {

// Made by the build from the bundled app.
std::string_view appPage();
std::string_view appScript();
std::string_view appStyle();

std::optional<AppAsset> builtInAppAsset(std::string_view path) {
  if (path.empty()) return AppAsset{"text/html; charset=utf-8", appPage()};
  if (path == "app.js") return AppAsset{"text/javascript; charset=utf-8", appScript()};
  if (path == "app.css") return AppAsset{"text/css; charset=utf-8", appStyle()};
  return std::nullopt;
}

}  // namespace marrowgate
