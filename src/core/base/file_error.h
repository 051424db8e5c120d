// The one wording of a failed file operation.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "core/base/result.h"

namespace marrowgate {

// "{what}: {system message} ({path})." with the path left out when it is
// empty or already part of what.
std::string describeFileError(std::string_view what, const std::error_code& error, std::string_view path = {});

// An io failure with the message describeFileError makes.
Failure fileFailure(std::string_view what, const std::error_code& error, std::string_view path = {});

}  // namespace marrowgate
