/*
 * Draws a count onto the tray icon by splicing a circle and a text into the SVG just before its
 * last closing tag, so that they lie over the picture; an icon without that tag comes back
 * unchanged.
 */
#include "tray_badge.h"

namespace marrowgate::host {

std::string badgeText(int count) { return count > 99 ? "99+" : std::to_string(count); }

std::string badgedIcon(std::string_view icon, std::string_view text) {
  const std::size_t end = icon.rfind("</svg>");
  if (end == std::string_view::npos) return std::string(icon);
  // Longer text gets a smaller font to stay within the circle: "7" is set at 26, "42" at 21 and
  // "99+" at 15.
  const char* size = text.size() == 1 ? "26" : text.size() == 2 ? "21" : "15";
  std::string badge = R"(  <circle cx="44" cy="20" r="19" fill="#d93025" stroke="#ffffff" stroke-width="3"/>
  <text x="44" y="28" font-family="sans-serif" font-weight="bold" font-size=")";
  badge += size;
  badge += R"(" text-anchor="middle" fill="#ffffff">)";
  badge += text;  // digits and "+": nothing to escape
  badge += "</text>\n";
  std::string badged(icon.substr(0, end));
  badged += badge;
  badged += icon.substr(end);
  return badged;
}

}  // namespace marrowgate::host
