// Length and shape limits on the texts agents send.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace marrowgate {

// Invalid "The {what} is longer than {max} characters." when the text has
// more than max UTF-16 code units; nothing for an absent or short text.
std::optional<Failure> checkLength(std::string_view what, std::optional<std::string_view> text, std::size_t max);

// A kind of work: one trimmed line of at most 40 characters, or none.
Result<std::optional<std::string>> checkKind(std::optional<std::string_view> kind);

// "#" and six hexadecimal digits, in either case.
bool isHexColor(std::string_view text);

}  // namespace marrowgate
