#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include "cli/common/usage_formatter.h"

namespace marrowgate::cli {
namespace {

// A parser whose command lists have what the library's layout handles:
// a name as wide as the column, a description of several lines, an empty
// one, groups spelt in different cases, and a nested command list.
void fill(CLI::App& app) {
  app.add_subcommand("short", "One line.");
  app.add_subcommand("a-name-wider-than-the-column-of-thirty", "Goes on the next line.");
  app.add_subcommand("lines", "First line.\nSecond line.\nThird.");
  app.add_subcommand("bare", "");
  app.add_subcommand("grouped", "In a group.")->group("Extra");
  app.add_subcommand("regrouped", "In the same group.")->group("EXTRA");
  CLI::App* nested = app.add_subcommand("nest", "Holds more.");
  nested->add_subcommand("inner", "Inside.");
}

TEST(UsageFormatter, WritesWhatTheLibraryWrites) {
  for (CLI::AppFormatMode mode : {CLI::AppFormatMode::Normal, CLI::AppFormatMode::All}) {
    CLI::App library("The library's layout.", "tool");
    fill(library);
    CLI::App ours("The library's layout.", "tool");
    ours.formatter(std::make_shared<UsageFormatter>());
    fill(ours);
    EXPECT_EQ(ours.help("", mode), library.help("", mode));
    EXPECT_EQ(ours.get_subcommand("nest")->help(), library.get_subcommand("nest")->help());
  }
  CLI::App ours("The library's layout.", "tool");
  ours.formatter(std::make_shared<UsageFormatter>());
  fill(ours);
  const std::string listed = ours.help();
  EXPECT_NE(listed.find("  a-name-wider-than-the-column-of-thirty\n" + std::string(30, ' ') + "Goes on"),
            std::string::npos)
      << listed;
  // One group, under the spelling seen first.
  EXPECT_NE(listed.find("\nExtra:\n  grouped"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("EXTRA"), std::string::npos) << listed;
}

}  // namespace
}  // namespace marrowgate::cli
