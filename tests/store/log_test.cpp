/*
 * Checks the log against real files in a fresh folder for each test. Rotation is decided while a
 * Log is being constructed, so the tests prepare the path first and construct afterwards. Lines
 * are then read back from disk and compared with what the echo callback received. A clock passed
 * to the constructor makes timestamps exact.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "core/base/time_format.h"
#include "core/store/log.h"
#include "temp_folder.h"

namespace marrowgate {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Binary mode keeps newlines as written. A file that can't be opened reads as an empty string.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Log, RotatesOnlyAboveOneMebibyte) {
  TempFolder folder;
  const std::string path = folder / "marrowgate.log";
  for (std::uintmax_t size : {Log::kRotateAbove, Log::kRotateAbove + 1}) {
    fs::remove(path + ".old");
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    Log log(path);
    // A file of exactly kRotateAbove bytes stays, and one byte more moves it to .old.
    bool rotated = size > Log::kRotateAbove;
    EXPECT_EQ(fs::exists(path + ".old"), rotated) << size;
    // After a rotation the path stays empty until the first append creates it again.
    EXPECT_EQ(fs::exists(path), !rotated) << size;
    log.info("test", "after");
    EXPECT_TRUE(readText(path).ends_with(" info test: after\n"));
  }
}

TEST(Log, CreatesMissingHomeAndWritesLinesAsGiven) {
  TempFolder folder;
  const std::string path = folder / "home/marrowgate.log";
  std::vector<std::string> echoed;
  // The clock lambda captures this by reference, so changing it moves the log's time.
  DateTime at{*tryParseTime("2025-03-07T14:05:09+01:00")};
  at.instant += std::chrono::microseconds(123000);
  Log log(
      path, [&](std::string_view line) { echoed.emplace_back(line); }, [&] { return at; });
  EXPECT_TRUE(fs::is_directory(folder / "home"));
  EXPECT_FALSE(fs::exists(path));

  log.warn("service", "two\nlines");
  // The fraction grows from .123 to .123456, because microseconds are printed only when they
  // aren't zero.
  at.instant += std::chrono::microseconds(456);
  log.fault("server", "x");
  const std::string& run = log.run();
  EXPECT_EQ(readText(path), "2025-03-07T14:05:09.123 " + run + " warn service: two\nlines\n" +
                                "2025-03-07T14:05:09.123456 " + run + " fault server: x\n");
  EXPECT_EQ(echoed, (std::vector<std::string>{"2025-03-07T14:05:09.123 " + run + " warn service: two\nlines",
                                              "2025-03-07T14:05:09.123456 " + run + " fault server: x"}));
}

TEST(Log, RunIdsUseTheUnambiguousAlphabet) {
  DateTime at{*tryParseTime("2025-03-07T14:05:09+01:00")};
  const std::regex form("20250307-1405-[abcdefghijkmnpqrstuvwxyz23456789]{3}");
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    std::string run = Log::runId(at);
    ASSERT_TRUE(std::regex_match(run, form)) << run;
    // The date, time and two dashes take 8 + 1 + 4 + 1 = 14 characters, which leaves the three
    // drawn ones.
    seen.insert(run.substr(14));
  }
  EXPECT_GT(seen.size(), 1000u);  // 32^3 = 32768 possible endings: draws rarely repeat
}

// An append that fails costs its line in the file and nothing else: the
// caller goes on, the echo still shows the line, and the next append once
// the path can be written lands there alone.
TEST(Log, WritingNeverFails) {
  TempFolder folder;
  fs::create_directory(folder / "a-folder.log");
  std::vector<std::string> echoed;
  Log log(folder / "a-folder.log", [&](std::string_view line) { echoed.emplace_back(line); });
  EXPECT_NO_THROW(log.info("test", "lost"));  // not a file: the append fails
  ASSERT_EQ(echoed.size(), 1u);
  EXPECT_TRUE(echoed[0].ends_with(" info test: lost")) << echoed[0];
  fs::remove(folder / "a-folder.log");
  log.warn("test", "kept");
  std::string text = readText(folder / "a-folder.log");
  EXPECT_TRUE(text.ends_with(" warn test: kept\n")) << text;
  // One newline proves the lost line wasn't kept back and written later.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

}  // namespace
}  // namespace marrowgate
