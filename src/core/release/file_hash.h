// SHA-256 digests of files and texts, as lowercase hexadecimal.
#pragma once

#include <string>
#include <string_view>

#include "core/base/result.h"

namespace marrowgate {

// The SHA-256 of the file's bytes, read in pieces, as 64 lowercase
// hexadecimal digits; an io failure "Could not read {path}: {message}.".
Result<std::string> sha256OfFile(const std::string& path);

std::string sha256Hex(std::string_view bytes);

}  // namespace marrowgate
