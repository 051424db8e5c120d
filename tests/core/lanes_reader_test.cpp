/*
 * A LanesReader has to give the same board as decodeBoardOfLanes for the same text, or fail with
 * the same message, although it keeps records from the text before. One test walks through
 * ordinary changes and checks how much was parsed and whether the earlier board was handed back.
 * Another feeds it texts of unusual shape and checks which way it took. The last makes random
 * edits and reads them with one long-lived reader, so that leftovers from an earlier text would
 * show.
 */
#include "core/board/lanes_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "core/board/board_text.h"

namespace marrowgate {
namespace {

// docs/side is left out on purpose: it is the lane whose changes must not disturb the watched
// board.
const std::vector<std::string> kWatched{"docs/main", "api/main"};

// The base fixture supplies now and at. The helpers here build the boards and hold the one
// comparison that all the tests rely on.
class LanesReaderTest : public testing::BoardTest {
 protected:
  // Three lanes, two of them watched, each with a note, work and a screenshot.
  Board threeLanes() const {
    Board board;
    // The unwatched lane is registered between the two watched ones, so there are watched records
    // both before and after those to be passed over.
    for (std::string id : {"docs/main", "docs/side", "api/main"}) {
      board = testing::valueOf(board.registerSession(id, "Docs", id, now));
      board = testing::valueOf(board.addCard(note(id, "Note of " + id), now)).first;
      WorkDraft work;
      work.sessionId = id;
      work.title = "Work of " + id;
      board = testing::valueOf(board.startWork(work, now)).first;
      board = testing::valueOf(board.addScreenshot(id, "shots/shot-" + slug(id) + ".png", "A window", "", now)).first;
    }
    return board;
  }
  // The slash would add a folder to the screenshot's path, so docs/side becomes docs-side and the
  // file is shots/shot-docs-side.png.
  static std::string slug(std::string id) {
    std::replace(id.begin(), id.end(), '/', '-');
    return id;
  }
  static CardDraft note(const std::string& session, const std::string& title) {
    CardDraft draft;
    draft.sessionId = session;
    draft.title = title;
    return draft;
  }

  // The reader's board of the text is the one the whole decode gives, or
  // both fail alike.
  static void expectAsWhole(LanesReader& reader, const std::string& text) {
    auto read = reader.read(text, "board.json");
    auto whole = decodeBoardOfLanes(text, "board.json", kWatched);
    // An ASSERT inside a helper ends just the helper. Callers that must stop at the first
    // difference wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(read.ok(), whole.ok()) << text << "\n" << testing::messageOf(read) << " / " << testing::messageOf(whole);
    if (read.ok()) {
      // The result holds a pointer to the board, hence the two dereferences. Boards are compared
      // by their encoded text, which covers what would be written to the store.
      EXPECT_EQ(encodeBoard(**read), encodeBoard(*whole)) << text;
    } else {
      EXPECT_EQ(read.failure().message, whole.failure().message);
    }
  }
};

// Each change, read record by record: the watched lanes' board is the whole
// decode's, and it is the very board of the last read while only other
// lanes changed.
TEST_F(LanesReaderTest, ReadsEachChangeAsTheWholeDecodeDoesAndKeepsTheBoardOtherLanesLeaveAlone) {
  // make builds the next board from the current one, and sameBoard says whether the reader should
  // then return the very pointer it returned before the change.
  struct Step {
    const char* change;
    std::function<Board(const Board&)> make;
    bool sameBoard;
  };
  // The first step stores the new card's id here and the second removes that card, so these two
  // steps must stay in this order.
  std::string added;
  const std::vector<Step> steps{
      {"a note on another lane",
       [&](const Board& b) {
         auto [next, card] = testing::valueOf(b.addCard(note("docs/side", "Elsewhere"), at(60)));
         added = card.id;
         return next;
       },
       true},
      {"the note taken away", [&](const Board& b) { return testing::valueOf(b.removeCard(added)); }, true},
      {"another lane's work and screenshot",
       [&](const Board& b) {
         Board next = testing::valueOf(b.addScreenshot("docs/side", "shots/shot-two.png", "Two", "", at(70))).first;
         WorkDraft work;
         work.sessionId = "docs/side";
         work.title = "More work";
         return testing::valueOf(next.startWork(work, at(70))).first;
       },
       true},
      {"another lane left", [&](const Board& b) { return testing::valueOf(b.goodbye("docs/side", at(80))); }, true},
      {"a note on a watched lane",
       [&](const Board& b) { return testing::valueOf(b.addCard(note("api/main", "Here"), at(90))).first; }, false},
      {"a watched card answered",
       [&](const Board& b) {
         Board next = testing::valueOf(b.addCard(
                                           [] {
                                             CardDraft question = note("docs/main", "Which?");
                                             question.kind = CardKind::question;
                                             question.options = {"A: one", "B: two"};
                                             return question;
                                           }(),
                                           at(95)))
                          .first;
         // The new question is at the back of the cards, which is how its id is found for the
         // answer.
         return testing::valueOf(next.answerCard(next.cards.back().id, "A", std::nullopt, at(96))).first;
       },
       false},
      {"a new lane in the middle of the lists",
       [&](const Board& b) {
         // The lane is not watched and its project Docs exists already, so nothing in the watched
         // board changes. The web/main step after it is not watched either, but it adds a project,
         // and projects are part of the watched board.
         Board next = testing::valueOf(b.registerSession("api/side", "Docs", "side", at(100)));
         return testing::valueOf(next.addCard(note("api/side", "New lane"), at(100))).first;
       },
       true},
      {"the board's own records",
       [&](const Board& b) { return testing::valueOf(b.registerSession("web/main", "Web", "main", at(110))); }, false},
  };
  LanesReader reader(kWatched);
  Board board = threeLanes();
  // This first read gives the reader a text to compare with, so that the steps can be read record
  // by record.
  ASSERT_NO_FATAL_FAILURE(expectAsWhole(reader, encodeBoard(board)));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.change);
    // Reading the current text again yields the pointer held before the change. It is kept so that
    // the last check of the loop can compare identity, not just content.
    auto before = reader.read(encodeBoard(board), "board.json").value();
    board = step.make(board);
    const std::string text = encodeBoard(board);
    expectAsWhole(reader, text);
    EXPECT_EQ(reader.lastWay(), LanesReader::Way::records);
    // At most the lane's session record, a card and a work item or screenshot.
    EXPECT_LE(reader.lastParsed(), 3u);
    EXPECT_EQ(reader.read(text, "board.json").value() == before, step.sameBoard);
  }
}

// Texts that are not as the board's writer writes them are read as the
// whole decode reads them, failures and all.
TEST_F(LanesReaderTest, TextsOfOtherShapesReadAsTheWholeDecodeReadsThem) {
  const std::string good = encodeBoard(threeLanes());
  struct Case {
    const char* what;
    std::string text;
    LanesReader::Way way;
  };
  // Changes the first match only. A piece of text that is not found is reported, since the case
  // would no longer test what it names.
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = good;
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // Way::records is expected where the text can still be split into keys and records, even if a
  // list is a number or a key comes twice. Blank or broken text, an escaped list key and an
  // unknown format go to the whole decode. So does a broken record of docs/side: its lane is not
  // watched, yet the text must not be accepted because of that.
  const std::vector<Case> cases{
      {"blank", "  \n", LanesReader::Way::whole},
      {"not JSON", "{]", LanesReader::Way::whole},
      {"an object left open", "{", LanesReader::Way::whole},
      {"an empty object", " {} ", LanesReader::Way::whole},
      {"text after the board", good + "x", LanesReader::Way::whole},
      {"a list key escaped", replaced("\"cards\"", "\"c\\u0061rds\""), LanesReader::Way::whole},
      {"a record of another lane that is not JSON", replaced("\"Note of docs/side\"", "\"Note\" tru"),
       LanesReader::Way::whole},
      {"a record of another lane with a byte that is not UTF-8", replaced("Note of docs/side", "Note \xff"),
       LanesReader::Way::whole},
      {"a list that is not a list", R"({"format": "marrowgate/1", "cards": {"from": "docs/main"}, "sessions": 3})",
       LanesReader::Way::records},
      {"a record that is not an object", R"({"format": "marrowgate/1", "cards": [7, "docs/main", null, [1]]})",
       LanesReader::Way::records},
      {"a key twice",
       R"({"format": "marrowgate/1", "cards": [], "cards": [{"id": "x", "from": "docs/main", "title": "T"}]})",
       LanesReader::Way::records},
      {"an unknown format", R"({"format": "marrowgate/9"})", LanesReader::Way::whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new reader for each case first reads the good text, so it has records to reuse when the
    // odd one arrives. Reading the good text again at the end shows that the odd one left nothing
    // wrong behind.
    LanesReader reader(kWatched);
    ASSERT_TRUE(reader.read(good, "board.json").ok());
    expectAsWhole(reader, c.text);
    EXPECT_EQ(reader.lastWay(), c.way);
    expectAsWhole(reader, good);
  }
}

// Any text near the board's, however broken: the reader, its records found
// again in the last text, reads it as the whole decode does.
TEST_F(LanesReaderTest, BytesChangedAnywhereReadAsTheWholeDecodeReadsThem) {
  Board board = threeLanes();
  // The escaped quotes and backslashes give the edits places where one changed byte moves the end
  // of a string, and with it the bounds of the record.
  board = testing::valueOf(board.addCard(note("docs/side", "Escapes \"quoted\" \\ and \\\" too"), at(5))).first;
  const std::string good = encodeBoard(board);
  // Mostly characters that have a meaning in JSON, so that an edit often upsets quoting, nesting
  // or an escape.
  const std::string bytes = "{}[]\",:\\ 0aX\n";
  // With a fixed seed std::mt19937 gives the same sequence in each run, so a failing round can be
  // repeated.
  std::mt19937 random(20270102);
  LanesReader reader(kWatched);
  for (int round = 0; round < 1500; ++round) {
    std::string text = good;
    // One to three edits are made. The position is drawn from the current size because an
    // insertion or removal has just changed it, and three removals cannot empty a text this long.
    for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
      const std::size_t at = random() % text.size();
      const char byte = bytes[random() % bytes.size()];
      switch (random() % 3) {
        case 0: text[at] = byte; break;
        case 1: text.insert(at, 1, byte); break;
        default: text.erase(at, 1); break;
      }
    }
    ASSERT_NO_FATAL_FAILURE(expectAsWhole(reader, text)) << "round " << round;
    // In rounds 0, 4, 8 and so on the good text is read again, so the next round starts from
    // intact records. The other rounds start from what a damaged text left.
    if (round % 4 == 0) {
      ASSERT_NO_FATAL_FAILURE(expectAsWhole(reader, good));
    }
  }
}

}  // namespace
}  // namespace marrowgate
