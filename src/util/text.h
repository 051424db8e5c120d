// Small operations on UTF-8 text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace marrowgate::util {

// Removes white space at both ends: ASCII white space and the other
// characters Unicode marks as white space (no-break space, ideographic space,
// line and paragraph separators, the byte order mark and their kin).
std::string_view trim(std::string_view text);

// The length of the text in UTF-16 code units: one per character, two for a
// character outside the Basic Multilingual Plane.
std::size_t utf16Length(std::string_view text);

bool isValidUtf8(std::string_view text);

bool hasLineBreak(std::string_view text);

std::string asciiLower(std::string_view text);
std::string asciiUpper(std::string_view text);

}  // namespace marrowgate::util
