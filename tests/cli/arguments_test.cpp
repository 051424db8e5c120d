/*
 * Checks how command-line text becomes values: seconds into milliseconds, and the --store option
 * into a store location. Output goes to strings through a Console built for the test, so what is
 * printed on each stream can be compared. The environment is handed in with that Console, so the
 * real one does not decide where the board is expected.
 */
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include "cli/common/arguments.h"
#include "platform/paths.h"
#include "platform/texts.h"

namespace marrowgate::cli {
namespace {

using std::chrono::milliseconds;

// The sinks write into the caller's strings by reference, so both strings must outlive the
// console. The comma expression appends the bytes and then returns true.
Console captured(std::string& out, std::string& err, platform::Environment environment = {}) {
  Console console;
  console.out = std::make_shared<GuardedSink>([&](std::string_view b) { return out.append(b), true; });
  console.err = std::make_shared<GuardedSink>([&](std::string_view b) { return err.append(b), true; });
  console.environment = std::move(environment);
  return console;
}

TEST(SecondsFromArgument, Cases) {
  struct Row {
    std::string_view text;
    std::optional<milliseconds> value;
  };
  // Halves round away from zero: 0.0005 s is 0.5 ms and gives 1, its negative gives -1, while 0.4
  // ms gives 0. The limit is 36525 days * 86400 s * 1000 = 3155760000000 ms. Without it the last
  // row would overflow 64 bits once multiplied by 1000.
  for (Row row : {Row{"1.5", milliseconds(1500)}, Row{"0.0004", milliseconds(0)}, Row{"0.0005", milliseconds(1)},
                  Row{"-0.0005", milliseconds(-1)}, Row{"-3", milliseconds(-3000)}, Row{"1800", milliseconds(1800000)},
                  Row{"1e3", milliseconds(1000000)}, Row{"abc", std::nullopt}, Row{"Infinity", std::nullopt},
                  Row{"NaN", std::nullopt}, Row{"", std::nullopt}, Row{"1.5s", std::nullopt},
                  // Any finite count is taken, held within 100 years.
                  Row{"1e300", milliseconds(3155760000000)}, Row{"-1e19", milliseconds(-3155760000000)},
                  Row{"9223372036854775807", milliseconds(3155760000000)}}) {
    EXPECT_EQ(secondsFromArgument(row.text), row.value) << row.text;
  }
}

TEST(ParseArguments, ErrorsPrintMessageEmptyLineAndUsage) {
  std::string out, err;
  Console console = captured(out, err);
  CLI::App parser("Test program.", "test");
  std::optional<std::string> store;
  addStoreOption(parser, store);
  EXPECT_EQ(parseArguments(parser, {"--nope"}, console), Parsed::failed);
  EXPECT_TRUE(err.starts_with("The following argument was not expected: --nope\n\n")) << err;
  EXPECT_NE(
      err.find("The store file. By default, board.json in " + platform::texts::variableReference("MARROWGATE_HOME") +
               ", else in " + platform::texts::inUserFolder(".marrowgate") + "."),
      std::string::npos);
  EXPECT_EQ(out, "");
}

TEST(ParseArguments, StoreOptionNamesTheBoardFile) {
  std::string out, err;
  Console console = captured(out, err, {{"MARROWGATE_HOME", "/m"}});
  CLI::App parser("Test program.", "test");
  std::optional<std::string> store;
  addStoreOption(parser, store);
  ASSERT_EQ(parseArguments(parser, {"--store", "/b/team.json"}, console), Parsed::ok);
  // --store replaces the board file alone; the home still comes from MARROWGATE_HOME. Without the
  // option, the board is board.json in that home.
  EXPECT_EQ(storeLocationOf(store, console).boardFile(), "/b/team.json");
  EXPECT_EQ(storeLocationOf(store, console).home(), "/m");
  EXPECT_EQ(storeLocationOf(std::nullopt, console).boardFile(), platform::joinPath("/m", "board.json"));
}

}  // namespace
}  // namespace marrowgate::cli
