/*
 * Tests texts by length, line count and character set. checkKind trims first and then uses
 * checkLength, so outer spaces do not count towards the 40, and the trimmed text is what it
 * returns.
 */
#include "core/base/limits.h"

#include <fmt/format.h>

#include "util/text.h"

namespace marrowgate {

std::optional<Failure> checkLength(std::string_view what, std::optional<std::string_view> text, std::size_t max) {
  if (!text || util::utf16Length(*text) <= max) return std::nullopt;
  return Failure::invalid(fmt::format("The {} is longer than {} characters.", what, max));
}

Result<std::optional<std::string>> checkKind(std::optional<std::string_view> kind) {
  if (!kind) return std::optional<std::string>();
  std::string_view trimmed = util::trim(*kind);
  if (trimmed.empty() || util::hasLineBreak(trimmed)) return Failure::invalid("A kind is one short line.");
  if (auto tooLong = checkLength("kind", trimmed, 40)) return *tooLong;
  return std::optional<std::string>(trimmed);
}

bool isHexColor(std::string_view text) {
  // The size test comes first, so text[0] exists even for an empty text.
  if (text.size() != 7 || text[0] != '#') return false;
  for (char c : text.substr(1)) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace marrowgate
