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

#include <CLI/Option.hpp>

#include "cli/orrin/orrin_command.h"
#include "core/base/date_time.h"
#include "core/board/flair.h"

namespace marrowgate::cli {

template <class T>
using Read = std::variant<T, UsageError>;

// Takes a read value into target; the first usage error is kept in error.
template <class T, class U>
void take(std::optional<UsageError>& error, Read<T> read, U& target) {
  if (error) return;
  if (auto* usage = std::get_if<UsageError>(&read)) {
    error = std::move(*usage);
  } else {
    target = std::move(std::get<T>(read));
  }
}

Read<std::string> requiredOption(std::string_view name, const std::optional<std::string>& value);
Read<std::string> onePositional(std::string_view what, const std::vector<std::string>& values);
Read<std::optional<std::int64_t>> wholeNumber(std::string_view name, const std::optional<std::string>& value);
Read<std::optional<std::chrono::milliseconds>> seconds(std::string_view name, const std::optional<std::string>& value);
// A finite number for --progress.
Read<std::optional<double>> progress(const std::optional<std::string>& value);
// --not-before: HH:MM for the next such local time, or an ISO 8601 time;
// the local ISO text of that time.
Read<std::optional<std::string>> notBefore(const std::optional<std::string>& value, const DateTime& now);
// --eta-range given exactly twice, low then high.
struct EtaRange {
  std::optional<std::int64_t> low, high;
};
Read<EtaRange> etaRange(const std::vector<std::string>& values);

// An option given once per value, any number of times, never split at commas.
CLI::Option* repeatable(CLI::Option* option);

// TAG, or TAG=#RRGGBB with the color upper-cased.
Flair flairTag(std::string_view argument);
std::vector<Flair> flairTags(const std::vector<std::string>& arguments);

}  // namespace marrowgate::cli
