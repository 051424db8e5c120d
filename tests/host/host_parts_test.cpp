// The window host's pieces that need no window: where it docks, and the
// window channel's replies.
#include <gtest/gtest.h>

#include "core/board/board.h"
#include "dock_place.h"
#include "tray_badge.h"
#include "util/json_parse.h"
#include "waiting_cards.h"
#include "window_channel.h"

namespace marrowgate::host {
namespace {

// Compares rectangles, JSON replies and lists of told cards with expected values, with no window
// made. The dock cases check the outer place and the content place inside the frame separately.
// The channel test sends a run of calls to one channel, so the docked flag carries over from one
// call to the next. The cards test hands the same set of known cards to each newlyWaiting call, so
// its steps have to stay in this order.
TEST(DockPlace, TheRightEdgeOfTheWorkAreaFrameIncluded) {
  struct Case {
    Rectangle area;
    FrameWidths frame;
    int scale;
    Rectangle place, content;
  };
  // The widths come as left, right, top, bottom. In the second case x is 1280 - 420 = 860, and the
  // content starts at 860 + 1 and 24 + 20, with 420 - 2 = 418 by 776 - 25 = 751 left. At scale 2
  // the same height loses 12.5, and the 763.5 that remain become 763.
  for (const Case& c : std::vector<Case>{
           // 1920 by 1040 (a taskbar below): 420 wide at x 1500.
           {{0, 0, 1920, 1040}, {}, 1, {1500, 0, 420, 1040}, {1500, 0, 420, 1040}},
           // A panel on top, a frame of 1, 1, 20 and 5 pixels around the window.
           {{0, 24, 1280, 776}, {1, 1, 20, 5}, 1, {860, 24, 420, 776}, {861, 44, 418, 751}},
           // At scale 2 the frame's pixels are halved; an odd height leaves a pixel short.
           {{0, 24, 1280, 776}, {2, 2, 20, 5}, 2, {860, 24, 420, 776}, {861, 34, 418, 763}},
           // A second monitor left of the primary: work areas need not start at 0.
           {{1920, 0, 2560, 1400}, {}, 1, {4060, 0, 420, 1400}, {4060, 0, 420, 1400}},
       }) {
    EXPECT_EQ(dockPlaceIn(c.area), c.place);
    // The expected place goes in, not the result of dockPlaceIn, so a wrong dock place does not
    // also fail this check.
    EXPECT_EQ(contentPlaceIn(c.place, c.frame, c.scale), c.content);
  }
}

TEST(TrayBadge, TheCountOnTheIcon) {
  EXPECT_EQ(badgeText(9), "9");
  EXPECT_EQ(badgeText(100), "99+");
  const std::string badged = badgedIcon("<svg><rect/></svg>\n", "99+");
  EXPECT_EQ(badged.substr(0, 11), "<svg><rect/");
  EXPECT_NE(badged.find(">99+</text>\n</svg>\n"), std::string::npos) << badged;
}

TEST(WindowChannelCalls, RepliesAsTheMethodCallEncodingSays) {
  int closes = 0;
  WindowChannel channel({[] { return std::uint64_t{0x40000e}; }, [&] { ++closes; }});
  auto answer = [&](std::string_view call) { return channel.answer(util::parseJson(call).value); };
  auto json = [](std::string_view text) { return util::parseJson(text).value; };

  // The handle is answered as a decimal JSON number: 0x40000e is 4194304 + 14.
  EXPECT_EQ(answer(R"({"method": "handle", "args": null})"), json("[4194318]"));
  // A success is a list of one value, a refusal a list of three: code, message and null. The
  // number 1 is not taken for true.
  EXPECT_EQ(answer(R"({"method": "docked", "args": 1})"), json(R"(["argument", "docked is true or false", null])"));
  EXPECT_FALSE(channel.docked());
  EXPECT_EQ(answer(R"({"method": "docked", "args": true})"), json("[null]"));
  EXPECT_TRUE(channel.docked());
  // Sent while the flag is true, so a call without args that fell back to false would show in the
  // next check.
  EXPECT_EQ(answer(R"({"method": "docked"})"), json(R"(["argument", "docked is true or false", null])"));
  EXPECT_TRUE(channel.docked()) << "a refused call changed the flag";
  EXPECT_EQ(answer(R"({"method": "docked", "args": false})"), json("[null]"));
  EXPECT_FALSE(channel.docked());
  // A method that is not known, an object without a method, a list and a bare null get null
  // itself, which differs from the one-element list of a success.
  for (std::string_view unknown : {R"({"method": "minimize", "args": null})", R"({"args": 1})", "[1]", "null"}) {
    EXPECT_TRUE(answer(unknown).is_null()) << unknown;
  }
  // No call so far ran the close callback; quit then runs it exactly once.
  EXPECT_EQ(closes, 0);
  EXPECT_EQ(answer(R"({"method": "quit"})"), json("[null]"));
  EXPECT_TRUE(channel.quitting());
  EXPECT_EQ(closes, 1);

  EXPECT_EQ(
      WindowChannel::scriptFor("message", WindowChannel::message(window_message::kHandOver)),
      R"(window.dispatchEvent(new CustomEvent("marrowgate/window", {detail: {"method":"message","args":[32770,0,0]}}));)");
}

TEST(WaitingCards, EachNewCardThatWaitsOnTheUserIsToldOnceUnlessItsLaneIsMuted) {
  auto board = [](std::string_view cards) {
    std::string text =
        R"({"format": "marrowgate/1", "sessions": [{"id": "docs/main", "project": "docs", "name": "Main"},
                           {"id": "shop/cart", "project": "shop", "name": ""}], "cards": [)" +
        std::string(cards) + "]}";
    return Board::fromJson(util::parseJson(text).value).value();
  };
  auto card = [](std::string id, std::string kind, std::string from, std::string status = "open") {
    return R"({"id": ")" + id + R"(", "kind": ")" + kind + R"(", "from": ")" + from + R"(", "status": ")" + status +
           R"(", "title": "Title )" + id + R"("})";
  };
  std::unordered_set<std::string> known;
  const std::unordered_set<std::string> muted{"shop/muted"};
  const Board first = board(card("q", "question", "docs/main") + "," + card("n", "note", "docs/main") + "," +
                            card("l", "launch", "shop/cart") + "," + card("a", "update", "docs/main", "answered") +
                            "," + card("m", "question", "shop/muted"));
  auto told = newlyWaiting(first, known, muted);
  // The tray's count leaves the muted lane out, as the app does.
  EXPECT_EQ(waitingCount(first, muted), 2);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].card, "q");
  EXPECT_EQ(told[0].lane, "Main");
  EXPECT_EQ(told[0].title, "Title q");
  EXPECT_EQ(told[1].lane, "shop/cart") << "a lane without a name is told by its id";
  EXPECT_EQ(known, (std::unordered_set<std::string>{"q", "l", "m"}));

  // Told once; a card that settled and opened again (undone) is told again.
  EXPECT_TRUE(
      newlyWaiting(board(card("q", "question", "docs/main") + "," + card("l", "launch", "shop/cart")), known, muted)
          .empty());
  EXPECT_TRUE(newlyWaiting(board(card("q", "question", "docs/main", "answered")), known, muted).empty());
  told = newlyWaiting(board(card("q", "question", "docs/main")), known, muted);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].card, "q");

  // A lane whose agent's wakes Claude Code holds is told once, as what to do.
  auto held = Board::fromJson(util::parseJson(R"({"format": "marrowgate/1", "sessions": [
      {"id": "docs/main", "project": "docs", "name": "Main", "wakes_held_since": "2026-12-18T10:00:00+00:00"}]})")
                                  .value)
                  .value();
  told = newlyWaiting(held, known, muted);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].lane, "Main");
  EXPECT_EQ(told[0].title, kWakesHeldTitle);
  EXPECT_TRUE(newlyWaiting(held, known, muted).empty());

  // A session that waits in its own terminal is told once, in Claude Code's words.
  auto inTerminal = Board::fromJson(util::parseJson(R"({"format": "marrowgate/1", "sessions": [
      {"id": "docs/main", "project": "docs", "name": "Main", "waits_in_terminal": "Claude needs your permission",
       "waits_in_terminal_since": "2026-12-18T10:00:00+00:00"}]})")
                                        .value)
                        .value();
  told = newlyWaiting(inTerminal, known, muted);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].title, "waits for you in its terminal: Claude needs your permission");
  EXPECT_TRUE(newlyWaiting(inTerminal, known, muted).empty());

  // A lane whose agent left asks nothing: its question is not told, until
  // the agent comes back.
  auto left = [&](bool gone) {
    return Board::fromJson(util::parseJson(R"({"format": "marrowgate/1", "sessions": [
        {"id": "docs/gone", "project": "docs", "name": "Gone", "state": ")" +
                                           std::string(gone ? "gone" : "active") + R"("}], "cards": [)" +
                                           card("g", "question", "docs/gone") + "]}")
                               .value)
        .value();
  };
  EXPECT_TRUE(newlyWaiting(left(true), known, muted).empty());
  EXPECT_EQ(waitingCount(left(true), muted), 0);
  told = newlyWaiting(left(false), known, muted);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].card, "g");
}

}  // namespace
}  // namespace marrowgate::host
