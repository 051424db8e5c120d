// The usage texts of the programs' option parsers, as the parser library
// writes them, without its cost: the library lower-cases a group's name
// through a new locale for each letter and each command, and makes a
// stream for each line of a command list.
#pragma once

#include <string>

#include <CLI/App.hpp>

namespace marrowgate::cli {

class UsageFormatter : public CLI::Formatter {
 public:
  std::string make_subcommands(const CLI::App* app, CLI::AppFormatMode mode) const override;
  std::string make_subcommand(const CLI::App* sub) const override;
};

}  // namespace marrowgate::cli
