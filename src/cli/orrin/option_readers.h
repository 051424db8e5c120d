// The readers of options that several orrin commands share; each refuses a
// bad value with its usage error.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/orrin/orrin_command.h"
#include "core/board/flair.h"

namespace marrowgate::cli {

template <class T>
using Read = std::variant<T, UsageError>;

Read<std::string> requiredOption(std::string_view name, const std::optional<std::string>& value);
Read<std::string> onePositional(std::string_view what, const std::vector<std::string>& values);
Read<std::optional<std::int64_t>> wholeNumber(std::string_view name, const std::optional<std::string>& value);
Read<std::optional<std::chrono::milliseconds>> seconds(std::string_view name, const std::optional<std::string>& value);
// TAG, or TAG=#RRGGBB with the color upper-cased.
Flair flairTag(std::string_view argument);
std::vector<Flair> flairTags(const std::vector<std::string>& arguments);

}  // namespace marrowgate::cli
