// Standard base64 (RFC 4648, padded with "="): the one base64 of the
// programs, for release files and for the pictures the board app sends.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace marrowgate {

std::string encodeBase64(std::string_view bytes);

// The bytes of a text in the standard alphabet, padded to whole groups of
// four; nothing for any other text.
std::optional<std::string> decodeBase64Padded(std::string_view text);

// The same with the padding optional (any "=" at the end is taken off and
// the last group filled), as a browser's pictures come.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace marrowgate
