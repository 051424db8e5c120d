/*
 * Turns the environment's text for the port into a number, giving the default for a missing or
 * empty value and for text that is not wholly a number up to 65535.
 */
#include "core/store/board_port.h"

#include <charconv>

namespace marrowgate {

unsigned short appServerPort(const platform::Environment& environment) {
  auto given = environment.find("MARROWGATE_PORT");
  if (given == environment.end() || given->second.empty()) return kDefaultPort;
  unsigned port = 0;
  const std::string& text = given->second;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // Parsing stops at the first character that is no digit, so "8080x" yields 8080 and is turned
  // down only because the end was not reached.
  if (error != std::errc() || end != text.data() + text.size() || port > 65535) return kDefaultPort;
  return static_cast<unsigned short>(port);
}

}  // namespace marrowgate
