/*
 * Turns raw argument lists into parsed options, exit codes and typed values for the programs. A
 * program sets up its parser, then calls parseProgramArguments, which goes through parseArguments
 * and the UTF-8 check before the parser sees a word. Usage errors go to err and requested help to
 * out.
 */
#include "cli/common/arguments.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "cli/common/usage_formatter.h"
#include "platform/texts.h"
#include "util/text.h"

namespace marrowgate::cli {

void addStoreOption(CLI::App& parser, std::optional<std::string>& target) {
  using namespace platform::texts;
  parser
      .add_option("--store", target,
                  fmt::format("The store file. By default, board.json in {}, else in {}.",
                              variableReference("MARROWGATE_HOME"), inUserFolder(".marrowgate")))
      ->option_text("FILE");
}

StoreLocation storeLocationOf(const std::optional<std::string>& store, const Console& console) {
  // An explicit --store value is resolved together with the environment; without one the
  // environment alone decides.
  if (store) return StoreLocation::resolve(console.environment, *store);
  return StoreLocation::resolve(console.environment);
}

namespace {

class UsageLineFormatter : public UsageFormatter {
 public:
  // Replaces only the usage line; the option list still comes from UsageFormatter.
  explicit UsageLineFormatter(std::string line) : line_(std::move(line)) {}
  std::string make_usage(const CLI::App*, std::string) const override { return line_ + "\n"; }

 private:
  std::string line_;
};

}  // namespace

void setUsageLine(CLI::App& parser, std::string line) {
  parser.formatter(std::make_shared<UsageLineFormatter>(std::move(line)));
}

std::optional<std::string> nonUtf8Argument(const std::vector<std::string>& arguments) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // The index is zero-based but the message counts from 1, so a bad first argument is called
    // argument 1.
    if (!util::isValidUtf8(arguments[i])) return fmt::format("Argument {} is not valid UTF-8.", i + 1);
  }
  return std::nullopt;
}

Parsed parseArguments(CLI::App& parser, const std::vector<std::string>& arguments, Console& console) {
  // Every text the programs keep or pass on is UTF-8: an argument that is not
  // (a Latin-1 folder name) is refused before anything uses it.
  if (auto refusal = nonUtf8Argument(arguments)) {
    // The message gives the argument's position and not its text, which could not be written as
    // UTF-8.
    console.err->writeln(*refusal + "\n\n" + parser.help());
    return Parsed::failed;
  }
  // The parser takes its arguments last first.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    parser.parse(reversed);
    return Parsed::ok;
  } catch (const CLI::CallForHelp&) {
    // The parser reports a help request by throwing. Both help exceptions derive from ParseError,
    // so they must be caught before it or help would count as a failure.
    return Parsed::help;
  } catch (const CLI::CallForAllHelp&) {
    return Parsed::help;
  } catch (const CLI::ParseError& error) {
    console.err->writeln(std::string(error.what()) + "\n\n" + parser.help());
    return Parsed::failed;
  }
}

// Nothing returned means the program should go on; a value is the exit code it should end with at
// once.
std::optional<int> parseProgramArguments(CLI::App& parser, const std::vector<std::string>& arguments, Console& console,
                                         int usageExitCode) {
  switch (parseArguments(parser, arguments, console)) {
    case Parsed::ok: return std::nullopt;
    case Parsed::help: console.out->writeln(parser.help()); return 0;
    case Parsed::failed: break;
  }
  return usageExitCode;
}

std::optional<std::chrono::milliseconds> secondsFromArgument(std::string_view text) {
  std::string_view number = util::trim(text);
  // from_chars takes a minus sign but no plus, so a leading plus is removed here: "+2" becomes
  // 2000 ms.
  if (number.starts_with('+')) number.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The end check refuses trailing text such as "5s", and the finite check refuses "inf" and
  // "nan", which from_chars itself accepts.
  if (number.empty() || ec != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  // Held within 100 years either way: any finite count is taken, and each
  // caller caps it further where it has a limit of its own.
  constexpr double kCentury = 100.0 * 365.25 * 86400 * 1000;
  // "1.5" gives 1500 and "-0.0005" gives -1. The clamp comes before the cast because converting a
  // double too large for long long is undefined; a product that overflows to infinity is held at
  // the limit too.
  double millis = std::clamp(std::round(value * 1000.0), -kCentury, kCentury);  // halves away from zero
  return std::chrono::milliseconds(static_cast<long long>(millis));
}

}  // namespace marrowgate::cli
