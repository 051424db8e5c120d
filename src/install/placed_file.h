// A release's file copied to where it is installed.
#pragma once

#include <string>
#include <system_error>

namespace marrowgate {

// Copies the file to the target, which must not exist yet, with the rights
// of what it holds (a program runnable, any other file readable), never the
// rights it happened to arrive with.
std::error_code placeFile(const std::string& source, const std::string& target);

}  // namespace marrowgate
