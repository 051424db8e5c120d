/*
 * Turns the text of options into typed values, or into a UsageError that tells what was expected.
 * Readers of optional values give an empty optional for an absent option, so a caller can tell
 * absent from bad. The two number readers here drop one leading plus, which from_chars does not
 * accept, and demand that the whole text is used up.
 */
#include "cli/orrin/option_readers.h"

#include <charconv>
#include <cmath>
#include <regex>

#include <fmt/format.h>

#include "cli/common/arguments.h"
#include "core/base/limits.h"
#include "core/base/time_format.h"
#include "platform/local_time.h"
#include "util/text.h"

namespace marrowgate::cli {

Read<std::string> requiredOption(std::string_view name, const std::optional<std::string>& value) {
  if (!value || value->empty()) return UsageError{fmt::format("--{} is required.", name)};
  return *value;
}

Read<std::string> onePositional(std::string_view what, const std::vector<std::string>& values) {
  if (values.size() != 1) return UsageError{fmt::format("Give one {}.", what)};
  return values.front();
}

Read<std::optional<std::int64_t>> wholeNumber(std::string_view name, const std::optional<std::string>& value) {
  if (!value) return std::optional<std::int64_t>();
  std::string_view text = *value;
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int64_t number = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Refuses an empty text, a number too large for 64 bits, and trailing characters: 12x stops
  // after 12, short of the end.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    return UsageError{fmt::format("--{} is a whole number.", name)};
  }
  return std::optional<std::int64_t>(number);
}

Read<std::optional<std::chrono::milliseconds>> seconds(std::string_view name, const std::optional<std::string>& value) {
  if (!value) return std::optional<std::chrono::milliseconds>();
  auto duration = secondsFromArgument(*value);
  // Zero is allowed; only negative or unreadable values are refused.
  if (!duration || duration->count() < 0) return UsageError{fmt::format("--{} is a number of seconds.", name)};
  return duration;
}

Read<std::optional<double>> progress(const std::optional<std::string>& value) {
  if (!value) return std::optional<double>();
  std::string_view text = util::trim(*value);
  if (text.starts_with('+')) text.remove_prefix(1);
  double number = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars also reads inf and nan, so the finite check is needed. No range is applied here:
  // 150 passes.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(number)) {
    return UsageError{"--progress is a number."};
  }
  return std::optional<double>(number);
}

Read<std::optional<std::string>> notBefore(const std::optional<std::string>& value, const DateTime& now) {
  if (!value) return std::optional<std::string>();
  // 9:05 and 09:05 both match, while 24:00 does not and is tried as a full time instead.
  static const std::regex clock("^([01]?\\d|2[0-3]):([0-5]\\d)$");
  std::smatch match;
  if (std::regex_match(*value, match, clock)) {
    auto local = now.localFields();
    std::chrono::year_month_day today{std::chrono::floor<std::chrono::days>(local)};
    int hour = std::stoi(match[1]), minute = std::stoi(match[2]);
    // Tries today, then tomorrow. At 14:30:10, 15:00 gives today, but 14:30 is already past and
    // gives tomorrow. On the 31st the second pass hands on day 32.
    for (int day = 0; day < 2; ++day) {
      auto at = platform::instantOfLocal(static_cast<int>(today.year()),
                                         static_cast<int>(static_cast<unsigned>(today.month())),
                                         static_cast<int>(static_cast<unsigned>(today.day())) + day, hour, minute, 0);
      if (at && Instant(*at) > now.instant)
        return std::optional<std::string>(formatIsoLocal(DateTime::local(Instant(*at))));
    }
  } else if (auto time = tryParseTime(*value)) {
    // A full time is not compared with now, so one in the past is accepted.
    return std::optional<std::string>(formatIsoLocal(DateTime::local(time->instant)));
  }
  return UsageError{"--not-before is an ISO 8601 time, or HH:MM for the next such time today or tomorrow."};
}

Read<EtaRange> etaRange(const std::vector<std::string>& values) {
  // No values at all is no error: both ends stay unset.
  if (values.empty()) return EtaRange{};
  UsageError refused{"--eta-range is LOW HIGH, each a whole number of seconds."};
  if (values.size() != 2) return refused;
  auto low = wholeNumber("eta-range", values[0]);
  auto high = wholeNumber("eta-range", values[1]);
  if (std::holds_alternative<UsageError>(low) || std::holds_alternative<UsageError>(high)) return refused;
  return EtaRange{std::get<0>(low), std::get<0>(high)};
}

// One value per use keeps the option from taking the next words, and TakeAll keeps every use, not
// just one.
CLI::Option* repeatable(CLI::Option* option) {
  return option->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

Flair flairTag(std::string_view argument) {
  // The last equals sign is the one that counts, so a tag may hold others: a=b=#00ff00 gives the
  // tag a=b with the color #00FF00. When no color follows it, the whole text is the tag.
  std::size_t equals = argument.rfind('=');
  if (equals != std::string_view::npos && isHexColor(argument.substr(equals + 1))) {
    return Flair{std::string(argument.substr(0, equals)), util::asciiUpper(argument.substr(equals + 1)), {}};
  }
  return Flair{std::string(argument), std::nullopt, {}};
}

std::vector<Flair> flairTags(const std::vector<std::string>& arguments) {
  std::vector<Flair> tags;
  for (const auto& argument : arguments) tags.push_back(flairTag(argument));
  return tags;
}

}  // namespace marrowgate::cli
