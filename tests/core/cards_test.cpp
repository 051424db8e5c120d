/*
 * Checks how a card draft is checked and built into a card, and how cards are read from JSON,
 * looked up, marked seen, removed and described. Board operations here return a new Board and
 * leave the one they were called on as it was, so a test can go on from either. Ids and stamps
 * come from the fixture's now, 2025-03-07 14:05:09 UTC, which the expected strings spell out.
 */
#include "core/board_fixture.h"

namespace marrowgate {
namespace {

using testing::BoardTest;
using testing::messageOf;
using testing::valueOf;

CardDraft question(std::vector<std::string> options) {
  CardDraft draft;
  draft.kind = CardKind::question;
  draft.sessionId = "docs-site/main";
  draft.title = "Ship it?";
  draft.options = std::move(options);
  return draft;
}

class Cards : public BoardTest {};

TEST_F(Cards, AddChecksInOrder) {
  struct Row {
    CardDraft draft;
    std::string_view message;
  };
  // Starts from a draft that would pass, so a row fails for what its change sets. Where a row
  // breaks two rules, the expected message shows which check comes first.
  auto with = [](auto change) {
    CardDraft draft = question({"A: first", "B"});
    change(draft);
    return draft;
  };
  for (const Row& row : std::vector<Row>{
           {with([](CardDraft& d) {
              // A blank title counts as missing, and this is checked before the session id's
              // length, which is also one over.
              d.title = " \n";
              d.sessionId = std::string(201, 's');
            }),
            "A card needs a title."},
           {with([](CardDraft& d) {
              d.sessionId = std::string(201, 's');
              d.title = std::string(201, 't');
            }),
            "The session id is longer than 200 characters."},
           {with([](CardDraft& d) { d.title = std::string(201, 't'); }), "The title is longer than 200 characters."},
           {with([](CardDraft& d) { d.words = std::string(4001, 'w'); }), "The words is longer than 4000 characters."},
           {with([](CardDraft& d) { d.cwd = std::string(1001, 'c'); }),
            "The working folder is longer than 1000 characters."},
           {with([](CardDraft& d) {
              // A note drops its options when it is built, yet their length is still checked.
              d.kind = CardKind::note;
              d.options = {std::string(201, 'o')};
            }),
            "The option is longer than 200 characters."},
           {with([](CardDraft& d) {
              // A question without options is also invalid, so this row pins the flair check ahead
              // of the option count.
              d.flair = {Flair{"x", "#12", {}}};
              d.options = {};
            }),
            "The flair color \"#12\" is not #RRGGBB, such as #7B3FA0."},
           {question({"A", "B", "C", "D", "E"}), "A question has two to four options (\"Label: what it means\")."},
           {question({"A"}), "A question has two to four options (\"Label: what it means\")."},
           {question({"A: yes", ": no label"}), "An option needs a label: \": no label\"."},
           {with([](CardDraft& d) {
              d.kind = CardKind::launch;
              d.command = "  ";
            }),
            "A launch needs a command."},
           {with([](CardDraft& d) {
              d.kind = CardKind::update;
              d.images = {CardImage{"images/a.png", "", {}}};
            }),
            "An update card takes no images."},
           {with([](CardDraft& d) {
              d.images = std::vector<CardImage>(9, CardImage{"images/a.png", "", {}});
            }),
            "A card has at most 8 images."},
           {with([](CardDraft& d) {
              // The message counts images from 1, so the entry at index 1 is image 2.
              d.images = {{"images/a.png", "", {}}, {"images/b.png", std::string(301, 'c'), {}}};
            }),
            "The caption of image 2 is longer than 300 characters."},
           {with([](CardDraft& d) {
              d.images = {{"images/a.png", "", {}}, {"shots/../a.png", "", {}}};
            }),
            "Image 2 is not a file in the images folder."},
       }) {
    auto added = Board().addCard(row.draft, now);
    EXPECT_EQ(messageOf(added), row.message);
    // A draft accepted by mistake has no failure to read; the guard lets the loop go on to the
    // next row.
    if (!added.ok()) {
      EXPECT_EQ(added.failure().kind, FailureKind::invalid);
    }
  }
}

TEST_F(Cards, AddBuildsTheCard) {
  Board board = withSession(Board(), "docs-site/main");
  auto [next, card] = valueOf(board.addCard(question({"A: first", "B"}), now));
  // Date, time and the session id as a slug, then the first free number. The slash in
  // docs-site/main becomes a hyphen.
  EXPECT_EQ(card.id, "20250307-140509-docs-site-main-1");
  EXPECT_EQ(card.project, "docs");
  EXPECT_EQ(card.added, "2025-03-07T14:05:09+00:00");
  EXPECT_EQ(card.options, (std::vector<CardOption>{{"A", "first"}, {"B", ""}}));
  EXPECT_EQ(card.status, CardStatus::open);
  // Adding to next within the same second finds number 1 taken, so this id ends in 2. The first
  // board still holds no cards.
  auto [third, second] = valueOf(next.addCard(question({"A", "B"}), now));
  EXPECT_EQ(second.id, "20250307-140509-docs-site-main-2");
  EXPECT_EQ(third.cards.size(), 2u);
  EXPECT_EQ(board.cards.size(), 0u);

  // A session that is not on the board still gets its card, with no project.
  CardDraft note = question({"ignored: x", "also"});
  // A note has no use for options, other or command: they are set here to show that the card drops
  // them and that toJson leaves out their keys.
  note.kind = CardKind::note;
  note.sessionId = "stranger";
  note.other = true;
  note.command = "ls";
  auto [withNote, noteCard] = valueOf(Board().addCard(note, now));
  EXPECT_EQ(noteCard.project, "");
  EXPECT_TRUE(noteCard.options.empty());
  EXPECT_FALSE(noteCard.other);
  EXPECT_EQ(noteCard.command, std::nullopt);
  auto json = noteCard.toJson();
  EXPECT_FALSE(json.contains("options") || json.contains("other") || json.contains("command"));
  EXPECT_EQ(card.toJson().at("other"), false);
}

TEST_F(Cards, OptionParse) {
  EXPECT_EQ(CardOption::parse("Ship it: merge and release"), (CardOption{"Ship it", "merge and release"}));
  EXPECT_EQ(CardOption::parse("Wait"), (CardOption{"Wait", ""}));
  // The split is at the first colon, so later ones stay in the meaning.
  EXPECT_EQ(CardOption::parse("a: b: c"), (CardOption{"a", "b: c"}));
  EXPECT_EQ(CardOption::parse(" : x"), std::nullopt);
}

TEST_F(Cards, UserActLines) {
  Card card;
  card.id = "c1";
  card.title = "Ship\nit?";
  struct Row {
    CardStatus status;
    std::string_view line;
  };
  // The answer stays set for all the rows but shows just in the answered line, with the text in
  // parentheses after the option. Line breaks in the text and the title are folded into one space,
  // which keeps the act on one line.
  card.answer = CardAnswer{"Ship", "yes,\n  but later", "x"};
  for (Row row :
       {Row{CardStatus::open, "Marrowgate: the user has not acted on \"Ship it?\" (card c1)."},
        Row{CardStatus::answered, "Marrowgate: the user answered \"Ship it?\": Ship (yes, but later) (card c1)."},
        Row{CardStatus::started, "Marrowgate: the user started \"Ship it?\" (card c1)."},
        Row{CardStatus::finished, "Marrowgate: the user marked \"Ship it?\" done (card c1)."},
        Row{CardStatus::dismissed, "Marrowgate: the user dismissed \"Ship it?\" (card c1)."}}) {
    card.status = row.status;
    EXPECT_EQ(card.userActLine(), row.line);
  }
  // Text is trimmed and blank text counts as none, so the option then stands alone; with neither,
  // the summary is empty.
  EXPECT_EQ((CardAnswer{std::nullopt, "  words ", ""}.summary()), "words");
  EXPECT_EQ((CardAnswer{"Ship", "  ", ""}.summary()), "Ship");
  EXPECT_EQ((CardAnswer{std::nullopt, std::nullopt, ""}.summary()), "");
}

TEST_F(Cards, RecordReadingIsTolerant) {
  Board board = parse(R"({"format":"marrowgate/1","cards":[
    {"id":"a","kind":"question","options":[{"label":"x"},"bad",{"means":3}],"other":"yes",
     "images":[{"file":"images/ok.png","caption":"c"},{"file":"images/../x.png"},{"file":"images/n.jpg","caption":4},7],
     "flair":["tag",{"text":"t","color":"red"},{"color":"#ffffff"},5],
     "started":["2025-01-01T00:00:00Z",5],"unread":"true","answer":{"option":1,"text":"w"}}]})");
  const Card& card = board.cards[0];
  // The bare string is skipped, while the object without a label stays as an option whose fields
  // are both empty.
  EXPECT_EQ(card.options, (std::vector<CardOption>{{"x", ""}, {"", ""}}));
  EXPECT_FALSE(card.other);
  // The second file climbs out of the folder and 7 is no object; the .jpg entry with a number as
  // its caption goes too.
  ASSERT_EQ(card.images.size(), 1u);
  EXPECT_EQ(card.images[0].caption, "c");
  // The bare tag and the one with a bad color stay; the one without text and the number go.
  EXPECT_EQ(card.flair.size(), 2u);
  // A bad start time becomes an empty string instead of being dropped, so the number of starts is
  // kept.
  EXPECT_EQ(card.started, (std::vector<std::string>{"2025-01-01T00:00:00Z", ""}));
  EXPECT_FALSE(card.unread);
  EXPECT_EQ(card.answer->option, std::nullopt);
  EXPECT_EQ(util::writeJson(card.answer->toJson()), R"({"option":null,"text":"w","at":""})");
}

TEST_F(Cards, LookupRemoveAndUnread) {
  Board board = parse(R"({"format":"marrowgate/1","sessions":[{"id":"s","live_check":{"id":"k","items":["c1","c2"]}}],
    "cards":[{"id":"c1","from":"s","unread":true,"status":"answered"},{"id":"c2","from":"s"},
             {"id":"c3","from":"t","unread":true},{"id":"c1","from":"s"}]})");
  EXPECT_EQ(messageOf(board.card("nope")), "No card nope on the board.");
  EXPECT_EQ(board.card("nope").failure().kind, FailureKind::notFound);
  EXPECT_EQ(board.unreadCardsOf("s").size(), 1u);

  Board seen = board.markCardsSeen("s", now);
  EXPECT_TRUE(seen.unreadCardsOf("s").empty());
  EXPECT_EQ(seen.cards[0].seenAt, "2025-03-07T14:05:09+00:00");
  EXPECT_TRUE(seen.cards[2].unread);  // another session's card is untouched

  // This starts again from board, not from seen. Both cards with the id c1 go, leaving c2 and c3.
  Board removed = valueOf(board.removeCard("c1"));
  EXPECT_EQ(removed.cards.size(), 2u);  // every card of that id goes
  // The live check lists c1 and c2, so it stays while c2 is on the board and goes once both are
  // removed.
  EXPECT_TRUE(removed.session("s")->liveCheck.has_value());
  Board bothGone = valueOf(removed.removeCard("c2"));
  EXPECT_FALSE(bothGone.session("s")->liveCheck.has_value());
  EXPECT_EQ(messageOf(board.removeCard("zz")), "No card zz on the board.");
}

TEST_F(Cards, LastActTimes) {
  // The status decides which time counts: o has a finish time but is open, so it gives nothing; s
  // gives the later of its two starts; d gives nothing because its time does not parse.
  Board board = parse(R"({"format":"marrowgate/1","cards":[
    {"id":"o","status":"open","finished_at":"2025-01-01T00:00:00Z"},
    {"id":"a","status":"answered","answer":{"at":"2025-01-02T00:00:00Z"}},
    {"id":"s","status":"started","started":["2025-01-03T00:00:00Z","2025-01-04T00:00:00Z"]},
    {"id":"f","status":"finished","finished_at":"2025-01-05T00:00:00Z"},
    {"id":"d","status":"dismissed","dismissed_at":"bad"}]})");
  std::vector<std::optional<std::string>> times;
  for (const auto& card : board.cards) {
    auto t = card.lastActTime();
    times.push_back(t ? std::optional<std::string>(formatIsoLocal(*t)) : std::nullopt);
  }
  EXPECT_EQ(times, (std::vector<std::optional<std::string>>{std::nullopt, "2025-01-02T00:00:00+00:00",
                                                            "2025-01-04T00:00:00+00:00", "2025-01-05T00:00:00+00:00",
                                                            std::nullopt}));
}

}  // namespace
}  // namespace marrowgate
