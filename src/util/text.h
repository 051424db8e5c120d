// Small operations on UTF-8 text.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace marrowgate::util {

// Removes white space at both ends: ASCII white space and the other
// characters Unicode marks as white space (no-break space, ideographic space,
// line and paragraph separators, the byte order mark and their kin).
std::string_view trim(std::string_view text);

// The length of the text in UTF-16 code units: one per character, two for a
// character outside the Basic Multilingual Plane.
std::size_t utf16Length(std::string_view text);

bool isValidUtf8(std::string_view text);

// The text in UTF-16, each malformed byte as U+FFFD; and UTF-16 back as
// UTF-8, each lone surrogate as U+FFFD.
std::u16string toUtf16(std::string_view text);
std::string fromUtf16(std::u16string_view text);

// The text with every byte that is not part of a well-formed UTF-8
// character replaced by U+FFFD.
std::string replaceMalformedUtf8(std::string_view text);

bool hasLineBreak(std::string_view text);

// The text's first n characters (code points), or all of it when shorter.
std::string_view firstCharacters(std::string_view text, std::size_t n);

// Every run of white space (line ends included) turned into one space.
std::string collapseWhiteSpace(std::string_view text);

// prefix, then 1 to maxStem characters of A-Z, a-z, 0-9, "_" and "-", then
// one of the extensions (each with its dot): images/a_1.png and the like.
bool isPlainFileName(std::string_view text, std::string_view prefix, std::size_t maxStem,
                     std::initializer_list<std::string_view> extensions);

// The pieces between the separators, empty ones included.
std::vector<std::string_view> split(std::string_view text, char separator);

std::string asciiLower(std::string_view text);

// The text as one word of a POSIX shell's command line: in single quotes,
// each quote in it closed, escaped and opened again, so that the shell
// expands nothing in it and any text stays the same word.
std::string shellWord(std::string_view text);
std::string asciiUpper(std::string_view text);

}  // namespace marrowgate::util
