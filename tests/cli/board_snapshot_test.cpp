/*
 * Compares two snapshots of a board and checks the lines that describe what changed between them.
 * Each snapshot is built from JSON text through the board's own parser, and the lines are compared
 * as a whole list, so their order and exact spacing count.
 */
#include <gtest/gtest.h>

#include "cli/orrin/board_snapshot.h"
#include "util/json_parse.h"

namespace marrowgate::cli {
namespace {

// Both results are unwrapped unchecked, so the text has to be a valid board.
BoardSnapshot snapshot(std::string_view text) {
  return BoardSnapshot::of(Board::fromJson(util::parseJson(text).value).value());
}

TEST(BoardSnapshot, ChangesInTheirOrder) {
  auto before = snapshot(R"({"format":"marrowgate/1",
    "cards":[{"id":"a","title":"A"},{"id":"b","title":"B"},{"id":"c","title":"C","status":"answered"},{"id":"gone"}],
    "work":[{"id":"w1","title":"One","state":"queued"},{"id":"w2","title":"Two","state":"failed"}]})");
  auto after = snapshot(R"({"format":"marrowgate/1",
    "cards":[{"id":"a","title":"A","status":"answered","answer":{"option":"Ship","text":"now"},"started":["x"]},
             {"id":"b","title":"B","status":"answered","answer":{"text":"words only"}},
             {"id":"c","title":"C","status":"dismissed"},{"id":"n","title":"New"}],
    "work":[{"id":"w1","title":"One","state":"done"},{"id":"w2","title":"Two","state":"failed"},
            {"id":"w3","title":"Three","state":"failed"}]})");
  // Cards come before work. Card a was both started and answered and gives two lines, started
  // first. Card b has no option, which leaves two spaces before its words. w2 had already failed
  // and gives no line, while w3 is new and is reported as failed.
  EXPECT_EQ(changesBetween(before, after), (std::vector<std::string>{
                                               "started a \"A\"",
                                               "answered a \"A\": Ship now",
                                               "answered b \"B\":  words only",
                                               "dismissed c \"C\"",
                                               "added n \"New\"",
                                               "removed gone",
                                               "work w1 \"One\": done",
                                               "work w3 \"Three\": failed",
                                           }));
  EXPECT_TRUE(changesBetween(after, after).empty());
  // With an empty text the line ends right after the option, with no trailing space.
  auto answeredNoWords = snapshot(R"({"format":"marrowgate/1","cards":[{"id":"a","title":"A","status":"answered",
    "answer":{"option":"Ship","text":""}}]})");
  EXPECT_EQ(changesBetween(snapshot(R"({"format":"marrowgate/1","cards":[{"id":"a","title":"A"}]})"), answeredNoWords),
            std::vector<std::string>{"answered a \"A\": Ship"});
}

}  // namespace
}  // namespace marrowgate::cli
