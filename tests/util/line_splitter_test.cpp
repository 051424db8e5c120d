#include "util/line_splitter.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace marrowgate::util {
namespace {

struct SplitCase {
  std::vector<std::string> chunks;
  std::vector<std::string> lines;
};

std::vector<std::string> split(const std::vector<std::string>& chunks) {
  std::vector<std::string> lines;
  LineSplitter splitter([&](std::string_view line) { lines.emplace_back(line); });
  for (const auto& chunk : chunks) splitter.append(chunk);
  splitter.flush();
  return lines;
}

TEST(LineSplitter, CutsLinesAsTheyArrive) {
  const std::vector<SplitCase> cases = {
      {{"a\r\nb"}, {"a", "b"}},                        // no final line feed: the rest is a last line
      {{"a\n\n\nb\n"}, {"a", "", "", "b"}},            // empty lines kept, nothing after the last feed
      {{"a\r\r\n"}, {"a\r"}},                          // only one carriage return goes
      {{"tail\r"}, {"tail\r"}},                        // a last line keeps its carriage return
      {{"sp", "lit\r", "\nnext"}, {"split", "next"}},  // a line and its CRLF across reads
      {{"\xE2\x82", "\xAC\n"}, {"\xE2\x82\xAC"}},      // a character across reads stays whole
      {{"bad \xFF\xC3 end\n"}, {"bad \xEF\xBF\xBD\xEF\xBF\xBD end"}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.chunks), c.lines) << ::testing::PrintToString(c.chunks);
}

TEST(LineSplitter, ALineWhoseCallbackFailedIsNotPassedAgain) {
  std::vector<std::string> lines;
  LineSplitter splitter([&](std::string_view line) {
    lines.emplace_back(line);
    if (line == "boom") throw std::runtime_error("callback failed");
  });
  EXPECT_THROW(splitter.append("ok\nboom\nafter\nrest"), std::runtime_error);
  splitter.flush();
  EXPECT_EQ(lines, (std::vector<std::string>{"ok", "boom", "after\nrest"}));
}

}  // namespace
}  // namespace marrowgate::util
