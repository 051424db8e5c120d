/*
 * Checks what the user can do to a lane: act on its cards, dismiss work, ask for a liveness check
 * and send a screenshot. Each operation leaves the board it is called on as it was and returns a
 * new board, mostly paired with the changed item, or a failure. Steps therefore chain only when
 * the next call is made on the returned board. The fixture's board is the common starting point,
 * and its map from card kind to id finds the same card on any board derived from it.
 */
#include <algorithm>
#include <functional>
#include <map>

#include "core/board_fixture.h"

namespace marrowgate {
namespace {

using testing::BoardTest;
using testing::messageOf;
using testing::valueOf;

// A lane with one card of each kind, added in this order.
class UserActs : public BoardTest {
 protected:
  // addCard hands back the next board and the card it made, so board must be replaced on each
  // round or only the last card would remain. The id is known only after the call, which is why it
  // is stored here.
  void SetUp() override {
    board = withSession(Board(), "docs/main");
    for (CardKind kind : {CardKind::question, CardKind::launch, CardKind::note, CardKind::update, CardKind::info}) {
      CardDraft draft;
      draft.kind = kind;
      draft.sessionId = "docs/main";
      draft.title = std::string(nameOf(kind));
      // Answers name an option by the part before the colon: "Ship" picks "Ship: merge it".
      if (kind == CardKind::question) draft.options = {"Ship: merge it", "Wait"};
      if (kind == CardKind::launch) draft.command = "make check";
      auto [next, card] = valueOf(board.addCard(draft, now));
      board = next;
      ids[kind] = card.id;
    }
  }
  std::string idOf(CardKind kind) { return ids[kind]; }
  // Takes the board as an argument so that a test can compare the same card before and after an
  // act.
  Card cardOf(const Board& on, CardKind kind) { return valueOf(on.card(ids[kind])); }

  Board board;
  std::map<CardKind, std::string> ids;
};

// The acts a card allows are exactly those its acts take: each card as it
// stands, and again after each act the user may make on it.
TEST_F(UserActs, TheActsACardAllowsAreTheOnesItsActsTake) {
  using Acts = std::vector<std::string_view>;
  // The expected acts while a card is open. The order matters, as the lists are compared whole. An
  // info card takes none, and undo is absent because nothing has been done yet.
  const std::map<CardKind, Acts> open{{CardKind::question, {"answer", "dismiss"}},
                                      {CardKind::launch, {"start", "finish", "dismiss"}},
                                      {CardKind::note, {"finish", "dismiss"}},
                                      {CardKind::update, {"finish", "dismiss"}},
                                      {CardKind::info, {}}};
  for (const auto& [kind, acts] : open) EXPECT_EQ(userActsOn(cardOf(board, kind)), acts) << nameOf(kind);
  // Maps the name of each act to a call with fixed, acceptable arguments, so that only the state
  // and kind of the card decide whether it succeeds. A new act needs an entry here, or it is never
  // tried and at() throws once the table above lists it.
  const std::map<std::string_view, std::function<Result<std::pair<Board, Card>>(const Board&, const std::string&)>>
      take{{"answer",
            [&](const Board& b, const std::string& id) { return b.answerCard(id, "Ship", std::nullopt, at(1)); }},
           {"start", [&](const Board& b, const std::string& id) { return b.startLaunch(id, at(1)); }},
           {"finish", [&](const Board& b, const std::string& id) { return b.finishCard(id, at(1)); }},
           {"dismiss", [&](const Board& b, const std::string& id) { return b.dismissCard(id, at(1)); }},
           {"undo", [&](const Board& b, const std::string& id) { return b.undoCardAct(id); }}};
  // Every act on every card as it stands, and on every card after one act.
  std::vector<Board> boards{board};
  for (const auto& [kind, acts] : open) {
    // Adds one board per act allowed on an open card: 2 for the question, 3 for the launch, 2 each
    // for the note and the update, 0 for the info card. With the untouched board that makes 10.
    for (std::string_view act : acts) boards.push_back(valueOf(take.at(act)(board, idOf(kind))).first);
  }
  for (const Board& on : boards) {
    for (const auto& [kind, id] : ids) {
      const Card card = valueOf(on.card(id));
      const Acts allowed = userActsOn(card);
      for (const auto& [act, run] : take) {
        const bool listed = std::find(allowed.begin(), allowed.end(), act) != allowed.end();
        // The comparison works both ways: a listed act that is refused fails, and so does an
        // unlisted act that is accepted. The resulting board is dropped, so no try affects the
        // next. In all, 10 boards, 5 cards and 5 acts give 250 checks.
        EXPECT_EQ(run(on, id).ok(), listed) << act << " on " << nameOf(kind) << " " << nameOf(card.status);
      }
    }
  }
}

TEST_F(UserActs, EachActMovesTheCardAndMarksItUnread) {
  auto answered = valueOf(board.answerCard(idOf(CardKind::question), "Ship", std::nullopt, at(5)));
  EXPECT_EQ(answered.second.status, CardStatus::answered);
  EXPECT_EQ(answered.second.answer->option, "Ship");
  // at(5) and iso(5) name the same moment, the first as the argument and the second as the text
  // the card stores.
  EXPECT_EQ(answered.second.answer->at, iso(5));
  EXPECT_TRUE(answered.second.unread);
  // The card returned beside the board must match the one stored in it, so the answer is looked up
  // again.
  EXPECT_EQ(cardOf(answered.first, CardKind::question).answer->option, "Ship");
  EXPECT_EQ(answered.second.userActLine(),
            "Marrowgate: the user answered \"question\": Ship (card " + idOf(CardKind::question) + ").");

  // A launch is started again and again, each start adding a time, until it is done.
  auto once = valueOf(board.startLaunch(idOf(CardKind::launch), at(1))).first;
  // Made on the board returned by the first start; made on the fixture's board, it would record
  // only one time.
  auto twice = valueOf(once.startLaunch(idOf(CardKind::launch), at(2)));
  EXPECT_EQ(twice.second.started, (std::vector<std::string>{iso(1), iso(2)}));
  auto done = valueOf(twice.first.finishCard(idOf(CardKind::launch), at(3))).second;
  EXPECT_EQ(done.status, CardStatus::finished);
  EXPECT_EQ(done.finishedAt, iso(3));

  auto dismissed = valueOf(board.dismissCard(idOf(CardKind::update), at(4))).second;
  EXPECT_EQ(dismissed.status, CardStatus::dismissed);
  EXPECT_EQ(dismissed.dismissedAt, iso(4));
  EXPECT_TRUE(dismissed.unread);
  // The board the act was made on is unchanged.
  EXPECT_EQ(cardOf(board, CardKind::update).status, CardStatus::open);
}

TEST_F(UserActs, ActsACardDoesNotTakeAreRefused) {
  struct Row {
    std::function<Result<std::pair<Board, Card>>(const Board&, const std::string&)> act;
    CardKind kind;
    std::string message;  // {id} stands for the card's id
  };
  auto answer = [&](const Board& b, const std::string& id) { return b.answerCard(id, "Ship", std::nullopt, now); };
  auto start = [&](const Board& b, const std::string& id) { return b.startLaunch(id, now); };
  auto finish = [&](const Board& b, const std::string& id) { return b.finishCard(id, now); };
  auto dismiss = [&](const Board& b, const std::string& id) { return b.dismissCard(id, now); };
  // These acts can never suit the kind of card, whatever its status, so the failure is invalid and
  // not conflict.
  for (const Row& row : std::vector<Row>{
           {answer, CardKind::note, "Card {id} is a note: only a question takes an answer."},
           {start, CardKind::question, "Card {id} is a question: only a launch can be started."},
           {finish, CardKind::question, "Card {id} is a question: it cannot be marked done."},
           {finish, CardKind::info, "Card {id} is an info card: it cannot be marked done."},
           {dismiss, CardKind::info, "Card {id} is an info card: it stays until its session removes it."},
       }) {
    std::string id = idOf(row.kind);
    std::string expected = row.message;
    // The placeholder is 4 characters long. Each row's message must contain it, because replace
    // throws when find returns npos.
    expected.replace(expected.find("{id}"), 4, id);
    auto refused = row.act(board, id);
    ASSERT_FALSE(refused.ok()) << expected;
    EXPECT_EQ(refused.failure().kind, FailureKind::invalid);
    EXPECT_EQ(refused.failure().message, expected);
  }
  EXPECT_EQ(messageOf(board.dismissCard("nope", now)), "No card nope on the board.");
}

// Two windows act on the same card: the second is told, and its act is not
// written over the first.
TEST_F(UserActs, AnActOnACardSettledMeanwhileIsAConflict) {
  std::string question = idOf(CardKind::question);
  Board first = valueOf(board.answerCard(question, "Ship", std::nullopt, now)).first;
  // Both acts are made on the board that already holds the answer, as the second window's act
  // would be once the first is stored. The message tells what settled the card, not what was
  // tried, so it is the same for both.
  for (auto second : {first.answerCard(question, "Wait", std::nullopt, now), first.dismissCard(question, now)}) {
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.failure().kind, FailureKind::conflict);
    EXPECT_EQ(second.failure().message, "Card " + question + " was already answered.");
  }
  std::string note = idOf(CardKind::note);
  Board dismissed = valueOf(board.dismissCard(note, now)).first;
  EXPECT_EQ(messageOf(dismissed.finishCard(note, now)), "Card " + note + " was already dismissed.");
  std::string launch = idOf(CardKind::launch);
  Board finished = valueOf(board.finishCard(launch, now)).first;
  // A finished card is reported as "marked done", the wording the user sees, and not by the name
  // of its status.
  EXPECT_EQ(messageOf(finished.startLaunch(launch, now)), "Card " + launch + " was already marked done.");
}

TEST_F(UserActs, AnswersTakeTheCardsOptionsAndTypedWordsOnlyWhereAsked) {
  std::string id = idOf(CardKind::question);
  EXPECT_EQ(messageOf(board.answerCard(id, "Later", std::nullopt, now)), "The question has no option \"Later\".");
  EXPECT_EQ(messageOf(board.answerCard(id, std::nullopt, "soon", now)),
            "This question takes no typed words: choose an option.");
  // An empty option and text of only white space count as nothing given. So the reply asks for an
  // option, and does not complain about typed words as in the case above.
  EXPECT_EQ(messageOf(board.answerCard(id, "", " \n", now)), "Choose an option.");

  Board other = board;
  // Setting other lets a question take typed words. It is set directly on a copy, so the refusals
  // above and the answers below differ in this flag alone.
  for (auto& card : other.cards.edit()) card.other = true;
  EXPECT_EQ(messageOf(other.answerCard(id, std::nullopt, std::nullopt, now)), "Choose an option or type an answer.");
  // One character over the limit of 4000.
  EXPECT_EQ(messageOf(other.answerCard(id, std::nullopt, std::string(4001, 'w'), now)),
            "The answer is longer than 4000 characters.");
  auto typed = valueOf(other.answerCard(id, "Wait", "until\nthe build is green", now)).second;
  // The summary keeps the line break as typed, while the user act line below turns it into a space
  // so that it stays on one line.
  EXPECT_EQ(typed.answer->summary(), "Wait (until\nthe build is green)");
  EXPECT_EQ(typed.userActLine(),
            "Marrowgate: the user answered \"question\": Wait (until the build is green) (card " + id + ").");
  // Where typed words are allowed they are enough alone, and the option stays unset.
  auto wordsOnly = valueOf(other.answerCard(id, std::nullopt, "no", now)).second;
  EXPECT_FALSE(wordsOnly.answer->option);
  EXPECT_EQ(wordsOnly.answer->text, "no");
}

TEST_F(UserActs, UndoTakesBackTheLastActUntilTheAgentIsTold) {
  std::string question = idOf(CardKind::question);
  Board answered = valueOf(board.answerCard(question, "Ship", std::nullopt, now)).first;
  Card undone = valueOf(answered.undoCardAct(question)).second;
  EXPECT_EQ(undone.status, CardStatus::open);
  EXPECT_FALSE(undone.answer);
  // The agent was never told of the answer, so once it is taken back nothing is left to tell and
  // the unread mark goes too.
  EXPECT_FALSE(undone.unread);

  // Marking the lane's cards as seen is what counts as telling the agent. From then on the act is
  // final.
  Board told = answered.markCardsSeen("docs/main", now);
  EXPECT_EQ(messageOf(told.undoCardAct(question)),
            "The agent was already told of the act on card " + question + ": it cannot be undone.");
  EXPECT_EQ(messageOf(board.undoCardAct(question)), "Card " + question + " has no act to undo.");

  // A launch started and told, started again and then marked done: undone
  // step by step, it goes back to the told start and no further.
  std::string launch = idOf(CardKind::launch);
  // The order of calls sets the limit for undo: the start at 1 is told at 2, while the start at 3
  // and the finish at 4 come after and stay untold. Two undos must work and a third must fail.
  Board started = valueOf(board.startLaunch(launch, at(1))).first.markCardsSeen("docs/main", at(2));
  Board again = valueOf(started.startLaunch(launch, at(3))).first;
  Board done = valueOf(again.finishCard(launch, at(4))).first;
  // Takes back the finish alone: the finish time is cleared and both starts remain.
  auto [backToStarted, second] = valueOf(done.undoCardAct(launch));
  EXPECT_EQ(second.status, CardStatus::started);
  EXPECT_FALSE(second.finishedAt);
  EXPECT_TRUE(second.unread);  // the second start is still untold
  // Drops the start at 3, leaving only the one at 1. The agent knows of that one, so the card is
  // no longer unread and the next undo is refused.
  auto [backToFirst, first] = valueOf(backToStarted.undoCardAct(launch));
  EXPECT_EQ(first.started, (std::vector<std::string>{iso(1)}));
  EXPECT_EQ(first.status, CardStatus::started);
  EXPECT_FALSE(first.unread);
  EXPECT_FALSE(backToFirst.undoCardAct(launch).ok());
}

TEST_F(UserActs, DismissingWorkFreezesItUntilTheAgentFinishesIt) {
  WorkDraft draft;
  draft.sessionId = "docs/main";
  draft.title = "Build";
  auto [withWork, item] = valueOf(board.startWork(draft, now));
  auto [dismissed, frozen] = valueOf(withWork.dismissWork(item.id, at(60)));
  EXPECT_EQ(frozen.dismissedAt, iso(60));
  EXPECT_EQ(valueOf(dismissed.workItem(item.id)).dismissedAt, iso(60));
  EXPECT_EQ(messageOf(dismissed.dismissWork(item.id, at(61))), "Work " + item.id + " was already dismissed.");
  // A dismissed item refuses updates with a conflict, yet the finish on the next line is still
  // accepted. Once finished, the item is reported as done and no longer as dismissed.
  EXPECT_EQ(dismissed.updateWork(item.id, WorkChanges{.progress = 0.5}, at(62)).failure().kind, FailureKind::conflict);
  Board finished = valueOf(dismissed.finishWork(item.id, false, std::nullopt, at(63)));
  EXPECT_EQ(messageOf(finished.dismissWork(item.id, at(64))), "Work " + item.id + " is done.");
  EXPECT_EQ(messageOf(board.dismissWork("w-1", now)), "No work item w-1 on the board.");
}

TEST_F(UserActs, ALivenessCheckAsksAboutEveryOpenItemOfTheLane) {
  WorkDraft draft;
  draft.sessionId = "docs/main";
  draft.title = "Build";
  auto [withWork, item] = valueOf(board.startWork(draft, now));
  // The note is settled first so that the check has something to leave out.
  Board settled = valueOf(withWork.dismissCard(idOf(CardKind::note), now)).first;
  auto [asked, check] = valueOf(settled.askLiveCheck("docs/main", at(30)));
  EXPECT_EQ(check.asked, iso(30));
  // The check records when the session was last seen, as it stood before the question was asked.
  EXPECT_EQ(check.staleAt, settled.session("docs/main")->seen);
  // Open cards come first, in the order they were added, and then the work. The info card is
  // listed although the user has no act on it, since it is still open.
  EXPECT_EQ(check.items, (std::vector<std::string>{idOf(CardKind::question), idOf(CardKind::launch),
                                                   idOf(CardKind::update), idOf(CardKind::info), item.id}));
  auto notice = asked.liveCheckNotice("docs/main");
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->check.id, check.id);
  // Asked again, a new check takes the old one's place.
  auto again = valueOf(asked.askLiveCheck("docs/main", at(31))).second;
  EXPECT_NE(again.id, check.id);

  EXPECT_EQ(messageOf(board.askLiveCheck("docs/other", now)), "No session docs/other is registered.");
  // A registered session with no cards and no work: refused for having nothing to ask about,
  // unlike the unknown session above.
  Board empty = withSession(Board(), "docs/idle");
  EXPECT_EQ(messageOf(empty.askLiveCheck("docs/idle", now)), "Nothing in the lane of docs/idle is open to check.");
}

TEST_F(UserActs, AScreenshotSentToALaneWaitsForItsAgent) {
  auto [sent, shot] = valueOf(board.addScreenshot("docs/main", "shots/a-1.png", "Terminal", "the failing test", at(5)));
  // The id joins the time taken, the session id with its slash turned into a hyphen, and a number.
  // Five seconds after now is 14:05:14.
  EXPECT_EQ(shot.id, "shot-20250307-140514-docs-main-1");
  EXPECT_EQ(shot.taken, iso(5));
  EXPECT_FALSE(shot.delivered);
  ASSERT_EQ(sent.screenshots.size(), 1u);
  EXPECT_EQ(sent.screenshots[0].note, "the failing test");
  // Same lane and same second as the first, so only the number at the end keeps the two ids apart.
  auto second = valueOf(sent.addScreenshot("docs/main", "shots/a-2.png", "", "", at(5))).second;
  EXPECT_EQ(second.id, "shot-20250307-140514-docs-main-2");
  // Must be called on the board that holds the shot; delivery then records its time, which was
  // unset until now.
  auto [delivered, given] = valueOf(sent.markScreenshotDelivered(shot.id, at(9)));
  EXPECT_EQ(given.delivered, iso(9));

  EXPECT_EQ(messageOf(board.addScreenshot("docs/else", "shots/a.png", "", "", now)),
            "No session docs/else is registered.");
  // One path that starts in the folder but climbs out of it, one in another folder, one that does
  // not end in .png and one that is absolute.
  for (std::string file : {"shots/../board.png", "images/a.png", "shots/a.jpg", "/tmp/a.png"}) {
    EXPECT_EQ(messageOf(board.addScreenshot("docs/main", file, "", "", now)),
              file + " is not a file in the shots folder.");
  }
  EXPECT_EQ(messageOf(board.addScreenshot("docs/main", "shots/a.png", "", std::string(4001, 'n'), now)),
            "The note is longer than 4000 characters.");
}

}  // namespace
}  // namespace marrowgate
