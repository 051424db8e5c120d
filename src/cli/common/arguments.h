// The argument routines that several programs share.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/App.hpp>

#include "cli/common/console.h"
#include "core/store/store_location.h"

namespace marrowgate::cli {

// Declares --store FILE on the parser, stored into target.
void addStoreOption(CLI::App& parser, std::optional<std::string>& target);

// The store location from the environment and the --store value, if any.
StoreLocation storeLocationOf(const std::optional<std::string>& store, const Console& console);

// Makes the parser's usage text start with the line given instead of the
// one it would make, followed by its list of options.
void setUsageLine(CLI::App& parser, std::string line);

enum class Parsed { ok, help, failed };

// Parses the arguments. On an argument error writes the parser's message, an
// empty line and its usage to err and yields failed; help asked for yields
// help, and the caller prints the usage.
// The refusal of the first argument that is not valid UTF-8, counting from
// 1; nothing when all are.
std::optional<std::string> nonUtf8Argument(const std::vector<std::string>& arguments);

Parsed parseArguments(CLI::App& parser, const std::vector<std::string>& arguments, Console& console);

// Parses a program's arguments; when the program ends here, its exit code:
// 0 after printing the usage asked for, usageExitCode after an argument
// error.
std::optional<int> parseProgramArguments(CLI::App& parser, const std::vector<std::string>& arguments, Console& console,
                                         int usageExitCode = 2);

// A number of seconds as whole milliseconds (halves away from zero); nothing
// for a text that is not a finite number. Negative values stay negative.
std::optional<std::chrono::milliseconds> secondsFromArgument(std::string_view text);

}  // namespace marrowgate::cli
