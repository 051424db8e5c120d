// Random bytes from the operating system's cryptographically secure source.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace marrowgate::platform {

// Fills the buffer; false only if the secure source could not be read.
bool secureRandomBytes(unsigned char* buffer, std::size_t size);

// count characters drawn uniformly and independently from the alphabet, whose
// size must divide 256 so that no character is favoured; nothing when the
// secure source could not be read.
std::optional<std::string> randomText(std::string_view alphabet, std::size_t count);

}  // namespace marrowgate::platform
