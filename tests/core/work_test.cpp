/*
 * Follows work items through their life: started or queued, updated, moved between running and on
 * deck, and finished, with the estimates and durations kept along the way. Drafts go in through
 * startWork or queueWork, and later calls use the id these return. Running work carries an ETA as
 * a point in time, whereas queued work carries a duration that only becomes an ETA when it begins.
 * Finishing adds the running time to a history kept by kind. The tests pass explicit times, so the
 * expected seconds can be worked out by hand.
 */
#include "core/board_fixture.h"

namespace marrowgate {
namespace {

using testing::BoardTest;
using testing::messageOf;
using testing::valueOf;

class Work : public BoardTest {
 protected:
  // Gives the smallest draft that is accepted, a session and a title; tests then set only the
  // fields they are about.
  WorkDraft draft(std::string title = "Build") const {
    WorkDraft d;
    d.sessionId = "s";
    d.title = std::move(title);
    return d;
  }
  Board board = withSession(Board(), "s");

  // Both helpers act on the fixture's board, which has no work, so the new item is work[0] and two
  // helper calls do not build on each other. To add a second item, call queueWork or startWork on
  // the returned board.
  std::pair<Board, WorkItem> started(WorkDraft d) const { return valueOf(board.startWork(d, now)); }
  std::pair<Board, WorkItem> queued(WorkDraft d) const { return valueOf(board.queueWork(d, now)); }
};

TEST_F(Work, StartWithRange) {
  WorkDraft d = draft();
  d.etaLowSeconds = 60;
  d.etaHighSeconds = 600;
  d.kind = "  build ";
  auto [next, item] = started(d);
  EXPECT_EQ(item.id, "work-20250307-140509-s-1");
  // The draft names no project, so startWork has to fill it in.
  EXPECT_EQ(item.project, "docs");
  EXPECT_EQ(item.state, WorkState::running);
  // The high end of a range serves as the estimate itself; the low end only adds an earlier time
  // beside it.
  EXPECT_EQ(item.etaSeconds, 600);
  EXPECT_EQ(item.etaAt, iso(600));
  EXPECT_EQ(item.etaLowAt, iso(60));
  // The kind is trimmed, so stray spaces do not split the duration history of one kind into two.
  EXPECT_EQ(item.kind, "build");
  EXPECT_EQ(next.work.size(), 1u);
  // Progress is written as a decimal even when it is whole.
  EXPECT_EQ(util::writeJson(item.toJson().at("progress")), "0.0");
}

// Estimates too large for a clock still give times ahead, held at 100 years.
TEST_F(Work, HugeEstimatesGiveTimesAheadNeverInThePast) {
  // Adding either value to the clock unchecked would pass the range of its time type, and a
  // wrapped sum could land in the past.
  for (std::int64_t eta : {std::int64_t{4000000000000}, INT64_MAX}) {
    WorkDraft d = draft();
    d.etaSeconds = eta;
    auto item = started(d).second;
    ASSERT_TRUE(item.etaAt.has_value());
    // This compares texts, which works because ISO times with the same offset and four-digit years
    // sort in time order.
    EXPECT_GT(*item.etaAt, iso(99LL * 365 * 86400)) << eta;
    // 3155760000 seconds are 100 years of 365.25 days.
    EXPECT_EQ(item.etaAt, iso(3155760000)) << eta;
  }
}

TEST_F(Work, StartAndQueueChecks) {
  struct Row {
    bool queue;
    WorkDraft draft;
    std::string_view message;
  };
  // Builds a valid draft and applies one change, so a row fails for the reason it names.
  auto with = [&](auto change) {
    WorkDraft d = draft();
    change(d);
    return d;
  };
  for (const Row& row : std::vector<Row>{
           {false, with([](WorkDraft& d) { d.title = " "; }), "Work needs a title."},
           {false, with([](WorkDraft& d) { d.subtask = std::string(301, 's'); }),
            "The subtask is longer than 300 characters."},
           {false, with([](WorkDraft& d) { d.etaSeconds = -1; }), "An ETA is zero seconds or more."},
           {false, with([](WorkDraft& d) { d.etaLowSeconds = 5; }),
            "A range needs both eta_low_seconds and eta_high_seconds."},
           {false, with([](WorkDraft& d) {
              // Zero is fine for a single ETA but not for the low end of a range.
              d.etaLowSeconds = 0;
              d.etaHighSeconds = 5;
            }),
            "Both ends of a range are above zero."},
           {false, with([](WorkDraft& d) {
              d.etaLowSeconds = 9;
              d.etaHighSeconds = 5;
            }),
            "The low end of a range is at most its high end."},
           {false, with([](WorkDraft& d) {
              d.etaLowSeconds = 1;
              d.etaHighSeconds = 5;
              d.etaSeconds = 3;
            }),
            "Give a range or eta_seconds, not both."},
           {false, with([](WorkDraft& d) { d.kind = "a\nb"; }), "A kind is one short line."},
           {true, with([](WorkDraft& d) {
              d.etaLowSeconds = 1;
              d.etaHighSeconds = 5;
              // Queued work gives its estimate as a duration, so that is the field a range clashes
              // with here.
              d.durationSeconds = 3;
            }),
            "Give a range or duration_seconds, not both."},
           {true, with([](WorkDraft& d) { d.startEtaSeconds = -5; }), "An estimate is zero seconds or more."},
           {true, with([](WorkDraft& d) {
              d.afterCard = "c9";
              // The empty title is a second mistake on purpose: the message shows that the card is
              // looked up before the title is checked. The row with the missing work item does the
              // same.
              d.title = "";
            }),
            "No card c9 on the board."},
           {true, with([](WorkDraft& d) { d.after = {"w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8", "w9"}; }),
            "Work waits on at most 8 work items."},
           {true, with([](WorkDraft& d) {
              d.after = {"missing"};
              d.title = "";
            }),
            "No work item missing on the board."},
           {true, with([](WorkDraft& d) { d.notBefore = "soon"; }),
            "\"not_before\" is an ISO 8601 time, such as 2026-10-15T18:30:00-04:00."},
       }) {
    // Starting and queueing return the same result type, which lets one table cover both.
    auto result = row.queue ? board.queueWork(row.draft, now) : board.startWork(row.draft, now);
    EXPECT_EQ(messageOf(result), row.message);
  }
}

TEST_F(Work, QueueWithChainAndBlocks) {
  auto [withA, a] = queued(draft("A"));
  WorkDraft d = draft("B");
  // The same id given twice is kept once.
  d.after = {a.id, a.id};
  // 18:30 at four hours behind UTC is 22:30 UTC; the time is stored in the machine's offset,
  // whichever offset it came with.
  d.notBefore = "2026-10-15T18:30:00-04:00";
  d.startEtaSeconds = 30;
  d.etaLowSeconds = 60;
  d.etaHighSeconds = 120;
  // An empty card id means no card, so it is not looked up and not refused.
  d.afterCard = "";
  d.waitsOnUser = true;
  auto [next, b] = valueOf(withA.queueWork(d, now));
  EXPECT_EQ(b.state, WorkState::queued);
  EXPECT_EQ(b.after, std::vector<std::string>{a.id});
  EXPECT_EQ(b.notBefore, "2026-10-15T22:30:00+00:00");  // the machine's own offset
  EXPECT_EQ(b.startEtaAt, iso(30));
  // The high end of the range becomes the duration. No low time is set yet, since it would have to
  // be counted from a beginning that has not happened.
  EXPECT_EQ(b.durationSeconds, 120);
  EXPECT_EQ(b.etaLowAt, std::nullopt);
  EXPECT_EQ(b.afterCard, std::nullopt);
  EXPECT_TRUE(b.waitsOnUser);
  // For queued work, started holds the time it was queued until it begins.
  EXPECT_EQ(b.started, iso(0));
  EXPECT_EQ(b.id, "work-20250307-140509-s-2");
}

TEST_F(Work, UpdateRunning) {
  WorkDraft d = draft();
  d.etaLowSeconds = 60;
  d.etaHighSeconds = 600;
  auto [withItem, item] = started(d);

  // A change of progress alone leaves the ETA and its range as they were, although 100 seconds
  // have passed.
  Board progressed = valueOf(withItem.updateWork(item.id, WorkChanges{.progress = 0.25}, at(100)));
  const WorkItem& p = progressed.work[0];
  EXPECT_EQ(p.progress, 0.25);
  EXPECT_EQ(p.etaAt, iso(600));
  EXPECT_EQ(p.etaHighSeconds, 600);
  EXPECT_EQ(p.updated, iso(100));

  Board single = valueOf(withItem.updateWork(item.id, WorkChanges{.etaSeconds = 30}, at(100)));
  // An ETA is counted from the update, not from the start: 100 plus 30 gives 130. A single value
  // also replaces the earlier range, so both low fields are cleared.
  EXPECT_EQ(single.work[0].etaAt, iso(130));
  EXPECT_EQ(single.work[0].etaLowSeconds, std::nullopt);
  EXPECT_EQ(single.work[0].etaLowAt, std::nullopt);

  struct Row {
    WorkChanges changes;
    std::string message;
  };
  // Fields meant for queued work are refused even when the value would only clear them, such as an
  // empty not_before, false or an empty list. NaN needs a row of its own because it compares false
  // with both bounds, so a check for below 0 or above 1 would let it through.
  for (const Row& row : std::vector<Row>{
           {{.durationSeconds = 5}, "Work " + item.id + " has begun: it takes eta_seconds, the time left."},
           {{.notBefore = ""}, "Work " + item.id + " has begun: only queued work waits on other work."},
           {{.waitsOnUser = false}, "Work " + item.id + " has begun: only queued work waits on the user."},
           {{.progress = 1.5}, "Progress is a number from 0 to 1."},
           {{.progress = std::nan("")}, "Progress is a number from 0 to 1."},
           {{.title = ""}, "Work needs a title."},
           {{.after = std::vector<std::string>{}},
            "Work " + item.id + " has begun: only queued work waits on other work."},
       }) {
    EXPECT_EQ(messageOf(withItem.updateWork(item.id, row.changes, now)), row.message);
  }
  EXPECT_EQ(messageOf(withItem.updateWork("nope", {}, now)), "No work item nope on the board.");
}

TEST_F(Work, UpdateQueued) {
  auto [withA, a] = queued(draft("A"));
  auto [withB, b] = valueOf(withA.queueWork(draft("B"), now));
  // The mirror of the running case: before it begins, work has no time left to speak of, only a
  // start estimate and a duration.
  EXPECT_EQ(messageOf(withB.updateWork(b.id, {.etaSeconds = 5}, now)),
            "Work " + b.id + " is queued: it takes start_eta_seconds and duration_seconds until it begins.");
  // Waiting on itself would leave the item queued forever.
  EXPECT_EQ(messageOf(withB.updateWork(b.id, {.after = std::vector<std::string>{b.id}}, now)),
            "Work " + b.id + " cannot wait on itself.");
  EXPECT_EQ(messageOf(withB.updateWork(b.id, {.afterCard = "c1"}, now)), "No card c1 on the board.");

  Board chained = valueOf(withB.updateWork(
      b.id, {.durationSeconds = 300, .after = std::vector<std::string>{a.id}, .notBefore = "2025-03-08T09:00:00Z"},
      now));
  EXPECT_EQ(chained.work[1].after, std::vector<std::string>{a.id});
  EXPECT_EQ(chained.work[1].durationSeconds, 300);
  // An empty text clears not_before, while a field left out keeps its value, so the chain to the
  // first item survives.
  Board onlyTime = valueOf(chained.updateWork(b.id, {.notBefore = ""}, now));
  EXPECT_EQ(onlyTime.work[1].notBefore, std::nullopt);
  EXPECT_EQ(onlyTime.work[1].after, std::vector<std::string>{a.id});
  Board ranged = valueOf(onlyTime.updateWork(b.id, {.etaLowSeconds = 10, .etaHighSeconds = 20}, now));
  // As when queueing, the high end becomes the duration, here replacing the earlier 300.
  EXPECT_EQ(ranged.work[1].durationSeconds, 20);
  EXPECT_EQ(ranged.work[1].etaLowAt, std::nullopt);
}

TEST_F(Work, BeginRequeueAndFinishCountOnlyRunningTime) {
  WorkDraft d = draft();
  d.kind = "build";
  auto [withItem, item] = started(d);
  // Runs 100 s, then waits on deck 1000 s, then runs 90.7 s more.
  Board back = valueOf(withItem.requeueWork(item.id, "waiting", at(100)));
  const WorkItem& onDeck = back.work[0];
  EXPECT_EQ(onDeck.state, WorkState::queued);
  EXPECT_EQ(onDeck.onDeckSince, iso(100));
  EXPECT_EQ(onDeck.durationSeconds, std::nullopt);  // it had no estimate left
  EXPECT_EQ(onDeck.subtask, "waiting");

  Board again = valueOf(back.beginWork(item.id, std::nullopt, std::nullopt, at(1100)));
  const WorkItem& running = again.work[0];
  // The original start is kept on resuming; only the waited seconds, 1100 less 100, are added up
  // beside it.
  EXPECT_EQ(running.started, iso(0));
  EXPECT_EQ(running.waitedSeconds, 1000);
  EXPECT_EQ(running.onDeckSince, std::nullopt);

  DateTime end{at(1190).instant + std::chrono::milliseconds(700)};
  Board done = valueOf(again.finishWork(item.id, false, "ok", end));
  EXPECT_EQ(done.work[0].state, WorkState::done);
  EXPECT_EQ(done.work[0].progress, 1.0);
  // The 190.7 seconds left are cut to 190; rounding would have given 191.
  EXPECT_EQ(done.durationHistory.median("build"), 190);  // 1190.7 s less 1000 s on deck
  // Finishing twice is accepted and moves the updated time, but it must not add a second sample
  // and skew the median.
  Board twice = valueOf(done.finishWork(item.id, false, std::nullopt, at(2000)));
  EXPECT_EQ(twice.durationHistory.samples("build"), 1u);
  EXPECT_EQ(twice.work[0].updated, iso(2000));
}

TEST_F(Work, FinishRecordsWholeSecondsOfRunning) {
  WorkDraft d = draft();
  d.kind = "build";
  auto [withItem, item] = started(d);
  DateTime end{at(90).instant + std::chrono::milliseconds(700)};
  EXPECT_EQ(valueOf(withItem.finishWork(item.id, false, std::nullopt, end)).durationHistory.median("build"), 90);
  // With true as the second argument, the run leaves no trace in the duration history.
  EXPECT_TRUE(valueOf(withItem.finishWork(item.id, true, std::nullopt, end)).durationHistory.isEmpty());

  auto [withQueued, q] = queued(d);
  Board finished = valueOf(withQueued.finishWork(q.id, false, std::nullopt, at(50)));
  // Work that never began has no running time to record, and its progress stays at zero instead of
  // jumping to 1.
  EXPECT_EQ(finished.work[0].progress, 0.0);
  EXPECT_TRUE(finished.durationHistory.isEmpty());
  EXPECT_EQ(messageOf(withItem.finishWork(item.id, false, std::string(301, 'w'), now)),
            "The words is longer than 300 characters.");
}

TEST_F(Work, RequeueWithEtaLeftAndBeginWithRange) {
  WorkDraft d = draft();
  d.etaLowSeconds = 60;
  d.etaHighSeconds = 600;
  auto [withItem, item] = started(d);
  Board back = valueOf(withItem.requeueWork(item.id, std::nullopt, at(200)));
  // Of the 600 seconds estimated, 200 are used up, so 400 go back on deck as the duration.
  EXPECT_EQ(back.work[0].durationSeconds, 400);
  EXPECT_EQ(back.work[0].etaLowSeconds, std::nullopt);  // the range goes back on deck with it

  // The lambda is called on the spot to build a draft with a range inside the argument.
  auto [withQueued, q] = queued([&] {
    WorkDraft r = draft();
    r.etaLowSeconds = 60;
    r.etaHighSeconds = 120;
    return r;
  }());
  Board begun = valueOf(withQueued.beginWork(q.id, std::nullopt, "now", at(10)));
  // Beginning without an ETA takes the queued range and counts it from that moment: the low end
  // falls at 10 plus 60, or 70.
  EXPECT_EQ(begun.work[0].etaSeconds, 120);
  EXPECT_EQ(begun.work[0].etaLowAt, iso(70));
  // Work beginning for the first time gets a new start time, unlike requeued work, which keeps its
  // old one.
  EXPECT_EQ(begun.work[0].started, iso(10));
  // An ETA given at the beginning overrides the queued range, and its low end is dropped with it.
  Board givenEta = valueOf(withQueued.beginWork(q.id, 30, std::nullopt, at(10)));
  EXPECT_EQ(givenEta.work[0].etaLowSeconds, std::nullopt);
  EXPECT_EQ(givenEta.work[0].etaAt, iso(40));
}

TEST_F(Work, StateConflicts) {
  Board b = parse(R"({"format":"marrowgate/1","work":[
    {"id":"d","state":"done","session":"s"},{"id":"x","state":"queued","dismissed_at":"2025-01-01T00:00:00Z"},
    {"id":"r","state":"running"}]})");
  EXPECT_EQ(messageOf(b.updateWork("d", {}, now)), "Work d is done.");
  EXPECT_EQ(b.updateWork("d", {}, now).failure().kind, FailureKind::conflict);
  // The dismissal is reported here although the state alone, queued, would allow work to begin.
  EXPECT_EQ(messageOf(b.beginWork("x", std::nullopt, std::nullopt, now)),
            "The user dismissed work x as possibly stale; finish it, or start new work.");
  EXPECT_EQ(messageOf(b.beginWork("r", std::nullopt, std::nullopt, now)), "Work r is running.");
  // Requeueing the same item reports its state instead of the dismissal.
  EXPECT_EQ(messageOf(b.requeueWork("x", std::nullopt, now)), "Work x is queued.");
  // Finishing stays open to dismissed work; it is the way out that the message above offers.
  EXPECT_TRUE(b.finishWork("x", false, std::nullopt, now).ok());
}

TEST_F(Work, UnknownStateIsKeptUntilAnOperationSetsOne) {
  Board b = parse(R"({"format":"marrowgate/1","work":[{"id":"w","state":"paused","session":"s"}]})");
  // A state this code does not know acts as running, yet its original text is written back, so
  // loading and saving the board does not lose it.
  EXPECT_EQ(b.work[0].state, WorkState::running);
  EXPECT_EQ(b.work[0].toJson().at("state"), "paused");
  // An update that sets no state leaves the unknown text alone; finishing does set one, and
  // replaces it.
  Board updated = valueOf(b.updateWork("w", {.subtask = "x"}, now));
  EXPECT_EQ(updated.work[0].toJson().at("state"), "paused");
  Board finished = valueOf(b.finishWork("w", false, std::nullopt, now));
  EXPECT_EQ(finished.work[0].toJson().at("state"), "done");
}

TEST_F(Work, ChangesWithdrawFromTheLivenessCheck) {
  auto [withItem, item] = started(draft());
  Board asked = withItem;
  // The check and the flag are put on the session by hand, with the work item as the only thing
  // asked about.
  asked.sessions.edit()[0].liveCheck = LiveCheck{"k", "", "", {item.id}, {}};
  asked.sessions.edit()[0].hasLeft = true;
  Board updated = valueOf(asked.updateWork(item.id, {.subtask = "still going"}, at(5)));
  // Updating an item shows that it is alive, so it leaves the check, and a check with no items
  // left is removed. The same update clears the flag that the session has left and stamps it as
  // seen.
  EXPECT_FALSE(updated.session("s")->liveCheck.has_value());
  EXPECT_FALSE(updated.session("s")->hasLeft);
  EXPECT_EQ(updated.session("s")->seen, iso(5));
}

}  // namespace
}  // namespace marrowgate
