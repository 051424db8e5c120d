// Standard base64 (RFC 4648, padded with "="), as release files write it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace marrowgate {

std::string encodeBase64(std::string_view bytes);

// The bytes of a text in the standard alphabet, padded to whole groups of
// four; nothing for any other text.
std::optional<std::string> decodeBase64Padded(std::string_view text);

}  // namespace marrowgate
