#include "cli/orrin/option_readers.h"

#include <charconv>

#include <fmt/format.h>

#include "cli/arguments.h"
#include "core/base/limits.h"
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
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    return UsageError{fmt::format("--{} is a whole number.", name)};
  }
  return std::optional<std::int64_t>(number);
}

Read<std::optional<std::chrono::milliseconds>> seconds(std::string_view name, const std::optional<std::string>& value) {
  if (!value) return std::optional<std::chrono::milliseconds>();
  auto duration = secondsFromArgument(*value);
  if (!duration || duration->count() < 0) return UsageError{fmt::format("--{} is a number of seconds.", name)};
  return duration;
}

Flair flairTag(std::string_view argument) {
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
