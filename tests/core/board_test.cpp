/*
 * Texts are parsed into a Board and written back, and the exact output is compared, key order
 * included, so a change in the written format shows up here. Registering, leaving, vouching,
 * touching and terminal waits are tested on boards built in memory. These calls hand back a new
 * Board, wrapped in a Result where they can fail, which is why calls are chained and an older
 * board can still be compared afterwards. The last test goes through the text functions and checks
 * that a board read for some lanes equals the full board with the other lanes filtered out.
 */
#include <gtest/gtest.h>

#include "core/base/time_format.h"
#include "core/board/board.h"
#include "core/board/board_text.h"
#include "core/board_fixture.h"
#include "util/json_parse.h"
#include "util/json_write.h"

namespace marrowgate {
namespace {

using namespace std::chrono;

// Stored times are compared with this same text, offset included, so formatting has to give back
// what was parsed. kLater is 54 minutes 51 seconds after it, enough to tell a field that moved
// from one that stayed.
const DateTime kNow = *tryParseTime("2025-03-07T14:05:09+01:00");
const DateTime kLater = *tryParseTime("2025-03-07T15:00:00+01:00");

// Just the value of the parse is passed on, so a test text has to be well-formed JSON. What is
// tested is how Board::fromJson judges a parsed value, not how broken text is reported.
Result<Board> boardOf(std::string_view text) { return Board::fromJson(util::parseJson(text).value); }

std::string textOf(const Board& board) { return util::writeJson(board.toJson()); }

TEST(BoardJson, RefusesWhatIsNotABoard) {
  struct Row {
    std::string_view text, message;
  };
  // A missing format and a null one give the same message. In that message a string stands without
  // its quotes and a number as its digits, so "marrowgate/2" and 2 can be told apart.
  for (Row row : {Row{"[]", "The store is not a JSON object."}, Row{"{}", "The store has an unknown format: null."},
                  Row{R"({"format":"marrowgate/2"})", "The store has an unknown format: marrowgate/2."},
                  Row{R"({"format":2})", "The store has an unknown format: 2."},
                  Row{R"({"format":null})", "The store has an unknown format: null."}}) {
    auto board = boardOf(row.text);
    ASSERT_FALSE(board.ok()) << row.text;
    EXPECT_EQ(board.failure(), Failure::unreadable(std::string(row.message)));
  }
}

// The five lists are written even when they are empty, while updating and duration_history are
// left out when the board has none.
TEST(BoardJson, EmptyBoardWritesFiveEmptyLists) {
  EXPECT_EQ(textOf(Board()),
            R"({"format":"marrowgate/1","projects":[],"sessions":[],"cards":[],"work":[],"screenshots":[]})");
}

// Covers both what is kept and what is repaired. Unknown keys come through at the top level, in
// records and in nested objects, but an entry without a usable id is dropped, and a known key with
// a value of the wrong type falls back to its default.
TEST(BoardJson, UnknownKeysSurviveInPlaceAtEveryLevel) {
  // Slots of 2.5 round to 3 and a progress of 7 is brought down to 1.0. The projects object
  // becomes an empty list and project 3 an empty string. Of five sessions just s and t remain: one
  // has an empty id, one has none and one is the number 7. The live check of t goes too, as it has
  // no id.
  const std::string_view text =
      R"({"format":"marrowgate/1","zeta":{"deep":[1,2.5]},"projects":{"not":"a list"},)"
      R"("sessions":[{"id":"s","extra":true,"state":"sleeping","slots":2.5,"live_check":{"id":"k","mood":1,"asked":"x"}},)"
      R"({"id":""},{"name":"no id"},7,{"id":"t","state":"gone","project":3,"live_check":{"asked":"no id"}}],)"
      R"("cards":[{"id":"c","kind":"poll","odd":[null],"status":"snoozed"},"junk",{"kind":"note"}],)"
      R"("work":[{"state":"paused","id":"w","progress":7,"x":{}}],"screenshots":[{"id":"p","y":2}],)"
      R"("updating":{"since":"x","id":"u"},"duration_history":{"build":[60],"note":"hi"},"tail":0.1})";
  auto board = boardOf(text);
  ASSERT_TRUE(board.ok());
  // Unknown keys are written ahead of the known ones, which follow in a fixed order. Unknown enum
  // names differ by field: the card kind "poll" and the work state "paused" are kept among the
  // unknown keys, but the session state "sleeping" becomes "active" and the card status "snoozed"
  // becomes "open".
  EXPECT_EQ(
      textOf(*board),
      R"({"zeta":{"deep":[1,2.5]},"tail":0.1,"format":"marrowgate/1","projects":[],)"
      R"("sessions":[{"extra":true,"id":"s","project":"","name":"","registered":"","seen":"","state":"active",)"
      R"("live_check":{"mood":1,"id":"k","asked":"x","stale_at":"","items":[]},"slots":3},)"
      R"({"id":"t","project":"","name":"","registered":"","seen":"","state":"gone"}],)"
      R"("cards":[{"odd":[null],"kind":"poll","id":"c","from":"","project":"","added":"","title":"","words":"","status":"open"}],)"
      R"("work":[{"x":{},"state":"paused","id":"w","session":"","project":"","title":"","subtask":"","progress":1.0,)"
      R"("started":"","updated":"","words":""}],)"
      R"("screenshots":[{"y":2,"id":"p","session":"","file":"","window_title":"","note":"","taken":""}],)"
      R"("updating":{"since":"x","id":"u","started":"","back_by":""},"duration_history":{"note":"hi","build":[60]}})");
  // A second read and write changes nothing more.
  EXPECT_EQ(textOf(*boardOf(textOf(*board))), textOf(*board));
}

// A project's name is written even when it was missing, as an empty string, whereas color and
// checkout appear only if they were given.
TEST(BoardJson, ProjectsKeepOptionalKeys) {
  auto board = boardOf(
      R"({"format":"marrowgate/1","projects":[{"color":"#fff","id":"p","x":1},{"id":"q","name":"Q","checkout":"/src/q"}]})");
  EXPECT_EQ(util::writeJson(board->toJson()["projects"]),
            R"([{"x":1,"id":"p","name":"","color":"#fff"},{"id":"q","name":"Q","checkout":"/src/q"}])");
}

// Ids are derived from names: "The Docs Site" loses its leading article, is lower-cased and joined
// with a hyphen, giving docs-site, and the session name is added after a slash.
TEST(Register, NewProjectAndSession) {
  auto board = Board().registerSession(Board::sessionIdFor("The Docs Site", "Main"), "The Docs Site", "Main", kNow);
  ASSERT_TRUE(board.ok());
  ASSERT_EQ(board->sessions.size(), 1u);
  const Session& s = board->sessions[0];
  EXPECT_EQ(s.id, "docs-site/main");
  EXPECT_EQ(s.project, "docs-site");
  EXPECT_EQ(s.registered, "2025-03-07T14:05:09+01:00");
  EXPECT_EQ(s.seen, s.registered);
  EXPECT_FALSE(s.hasLeft);
  EXPECT_EQ(board->project("docs-site")->name, "The Docs Site");

  // "Docs site" leads to the same docs-site, so no second project appears. The project keeps its
  // first name and gains the checkout and color, while the session takes its new name and seen
  // time but keeps the time it was first registered.
  auto again = board->registerSession("docs-site/main", "Docs site", "Main 2", kLater, "/src/docs", "#7b3fa0");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->projects.size(), 1u);
  EXPECT_EQ(again->project("docs-site")->name, "The Docs Site");
  EXPECT_EQ(again->project("docs-site")->checkout, "/src/docs");
  EXPECT_EQ(again->project("docs-site")->color, "#7b3fa0");
  EXPECT_EQ(again->session("docs-site/main")->name, "Main 2");
  EXPECT_EQ(again->session("docs-site/main")->registered, "2025-03-07T14:05:09+01:00");
  EXPECT_EQ(again->session("docs-site/main")->seen, "2025-03-07T15:00:00+01:00");
  // The board it was called on is unchanged.
  EXPECT_EQ(board->session("docs-site/main")->name, "Main");
}

// Where a row breaks two rules, its message shows which is checked first. Slots of 65 with an
// empty name report the slots, and an id of 201 characters with a project of 101 reports the id.
TEST(Register, ChecksInOrder) {
  struct Row {
    std::string id, project, name;
    std::optional<std::string> checkout, color;
    std::optional<std::int64_t> slots;
    std::string_view message;
  };
  const std::string tooLong(201, 'x');
  // The lengths are one above their limits, so an off-by-one in a limit fails here. A name of one
  // space counts as empty. The two bad colors lack the leading # and the sixth digit.
  for (const Row& row : std::vector<Row>{
           {"s", "p", "", {}, {}, 65, "A session has 0 to 64 slots."},
           {"s", "p", "n", {}, {}, -1, "A session has 0 to 64 slots."},
           {"s", "p", " ", {}, {}, {}, "A session needs an id, a project and a name."},
           {"", "p", "n", {}, {}, {}, "A session needs an id, a project and a name."},
           {"s", "p", "n", {}, "7b3fa0", {}, "A color is written \"#RRGGBB\"."},
           {"s", "p", "n", {}, "#7b3fa", {}, "A color is written \"#RRGGBB\"."},
           {tooLong, std::string(101, 'p'), "n", {}, {}, {}, "The session id is longer than 200 characters."},
           {"s", std::string(101, 'p'), "n", {}, {}, {}, "The project is longer than 100 characters."},
           {"s", "p", std::string(101, 'n'), {}, {}, {}, "The name is longer than 100 characters."},
           {"s", "p", "n", std::string(1001, 'c'), {}, {}, "The checkout is longer than 1000 characters."},
       }) {
    auto board = Board().registerSession(row.id, row.project, row.name, kNow, row.checkout, row.color, row.slots);
    ASSERT_FALSE(board.ok()) << row.message;
    EXPECT_EQ(board.failure(), Failure::invalid(std::string(row.message)));
  }
}

// Leaving slots out keeps the number already stored, and 0 clears it, so a caller can tell "no
// change" from "no limit given". 64 is the highest number accepted.
TEST(Register, Slots) {
  auto board = Board().registerSession("s", "p", "n", kNow, {}, {}, 64);
  EXPECT_EQ(board->session("s")->slots, 64);
  EXPECT_EQ(board->registerSession("s", "p", "n", kNow)->session("s")->slots, 64);
  EXPECT_EQ(board->registerSession("s", "p", "n", kNow, {}, {}, 0)->session("s")->slots, std::nullopt);
  EXPECT_EQ(Board().registerSession("s", "p", "n", kNow, {}, {}, 0)->session("s")->slots, std::nullopt);
}

// A session that left cannot be vouched for, which is a conflict and not a missing session.
// Touching it or registering it again brings it back.
TEST(Sessions, GoodbyeVouchAndTouch) {
  Board board = Board().registerSession("s", "p", "n", kNow)->registerSession("t", "p", "m", kNow).value();
  // The live check is put in by hand so that goodbye has one to clear. Without it the comparison
  // with std::nullopt below would pass and prove nothing.
  board.sessions.edit()[0].liveCheck = LiveCheck{"check-1", "", "", {}, {}};

  EXPECT_EQ(board.goodbye("nobody", kLater).failure(), Failure::notFound("No session nobody is registered."));
  auto gone = board.goodbye("s", kLater);
  EXPECT_TRUE(gone->session("s")->hasLeft);
  EXPECT_EQ(gone->session("s")->liveCheck, std::nullopt);
  EXPECT_EQ(gone->session("s")->seen, formatIsoLocal(kLater));
  EXPECT_FALSE(gone->session("t")->hasLeft);

  EXPECT_EQ(gone->vouchFor("s", kLater).failure(), Failure::conflict("Session s said goodbye."));
  EXPECT_EQ(gone->vouchFor("x", kLater).failure(), Failure::notFound("No session x is registered."));
  EXPECT_EQ(gone->vouchFor("t", kLater)->session("t")->seen, formatIsoLocal(kLater));

  // touch returns a plain Board, not a Result: an id that is not registered is no failure and
  // leaves the board's text as it was.
  auto touched = gone->touch("s", kLater);
  EXPECT_FALSE(touched.session("s")->hasLeft);
  EXPECT_EQ(textOf(gone->touch("nobody", kLater)), textOf(*gone));

  auto back = gone->registerSession("s", "p", "n", kLater);
  EXPECT_FALSE(back->session("s")->hasLeft);
}

// What Claude Code says its session waits for in its terminal: kept since
// it was first said, cleaned as one short line, gone once the session moves
// on or its agent acts on its lane; written and read back.
TEST(Sessions, AWaitInTheTerminalIsShownUntilTheSessionMovesOn) {
  Board board = Board().registerSession("s", "p", "n", kNow)->registerSession("t", "p", "m", kNow).value();
  // The outer spaces are trimmed and the line break becomes a single space. Session t is not among
  // the ids given, so it stays without a wait.
  Board waiting = board.waitInTerminal({"s"}, "  Claude needs\nyour permission ", kNow);
  EXPECT_EQ(waiting.session("s")->waitsInTerminal, "Claude needs your permission");
  EXPECT_EQ(waiting.session("s")->waitsInTerminalSince, formatIsoLocal(kNow));
  EXPECT_EQ(waiting.session("t")->waitsInTerminal, std::nullopt);
  // Once cleaned, the first text equals this one, so it counts as the same wait and keeps the time
  // it began, although this call comes at kLater.
  EXPECT_EQ(waiting.waitInTerminal({"s"}, "Claude needs your permission", kLater).session("s")->waitsInTerminalSince,
            formatIsoLocal(kNow));
  // A text of 300 characters is cut to 200, not refused.
  EXPECT_EQ(waiting.waitInTerminal({"s"}, std::string(300, 'x'), kNow).session("s")->waitsInTerminal->size(), 200u);
  Board read = Board::fromJson(util::parseJson(textOf(waiting)).value).value();
  EXPECT_EQ(read.session("s")->waitsInTerminal, "Claude needs your permission");
  // Passing std::nullopt ends a wait, and so does touch. The text and its start time have to go
  // together.
  for (const Board& moved : {waiting.waitInTerminal({"s"}, std::nullopt, kLater), waiting.touch("s", kLater)}) {
    EXPECT_EQ(moved.session("s")->waitsInTerminal, std::nullopt);
    EXPECT_EQ(moved.session("s")->waitsInTerminalSince, std::nullopt);
  }
}

// A reader that watches a few lanes reads only theirs: the board it gets is
// the whole board with every other lane's records taken out, written the
// same.
TEST(BoardJson, TheBoardOfSomeLanesIsTheWholeBoardWithoutTheOtherLanes) {
  Board board;
  // The unwatched docs/side shares its project with a watched lane, so a filter that went by
  // project instead of session id would be caught.
  for (auto [project, name] : {std::pair{"docs", "main"}, std::pair{"docs", "side"}, std::pair{"api", "main"}}) {
    const std::string id = std::string(project) + "/" + name;
    board = testing::valueOf(board.registerSession(id, project, name, kNow));
    CardDraft draft;
    draft.sessionId = id;
    draft.title = "Note of " + id;
    board = testing::valueOf(board.addCard(draft, kNow)).first;
    WorkDraft work;
    work.sessionId = id;
    work.title = "Work of " + id;
    board = testing::valueOf(board.startWork(work, kNow)).first;
    const std::string shot = std::string("shots/shot-") + project + "-" + name + ".png";
    board = testing::valueOf(board.addScreenshot(id, shot, "A window", "", kNow)).first;
  }
  const std::string text = encodeBoard(board);
  const std::vector<std::string> watched{"docs/main", "api/main"};
  auto lanes = decodeBoardOfLanes(text, "board.json", watched);
  ASSERT_TRUE(lanes.ok()) << lanes.failure().message;

  // The expected board is decoded from the same text, not taken from memory, so both sides have
  // been through the same reading before they are compared.
  Board expected = decodeBoard(text, "board.json").value();
  auto other = [&](const std::string& session) {
    return std::find(watched.begin(), watched.end(), session) == watched.end();
  };
  // A session is matched by its own id, a card by from, and work and screenshots by session.
  // Projects are not filtered, since they belong to no single lane.
  std::erase_if(expected.sessions.edit(), [&](const Session& s) { return other(s.id); });
  std::erase_if(expected.cards.edit(), [&](const Card& c) { return other(c.from); });
  std::erase_if(expected.work.edit(), [&](const WorkItem& w) { return other(w.session); });
  std::erase_if(expected.screenshots.edit(), [&](const Screenshot& shot) { return other(shot.session); });
  EXPECT_EQ(encodeBoard(*lanes), encodeBoard(expected));
  EXPECT_EQ(lanes->cards.size(), 2u);
  EXPECT_EQ(lanes->projects.size(), board.projects.size());

  // Broken text is a failure of kind unreadable, but blank text succeeds and gives a board without
  // cards.
  EXPECT_EQ(decodeBoardOfLanes("{]", "board.json", watched).failure().kind, FailureKind::unreadable);
  EXPECT_TRUE(decodeBoardOfLanes("  ", "board.json", watched)->cards.empty());
}

}  // namespace
}  // namespace marrowgate
