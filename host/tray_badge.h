// The tray icon's picture with the count of what waits on the user on it.
#pragma once

#include <string>
#include <string_view>

namespace marrowgate::host {

// The count as the badge and the label show it: "1" to "99", then "99+".
std::string badgeText(int count);

// The icon (an SVG picture ending in "</svg>") with a red badge of the text
// in its top right corner.
std::string badgedIcon(std::string_view icon, std::string_view text);

}  // namespace marrowgate::host
