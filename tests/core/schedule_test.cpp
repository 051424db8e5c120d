#include <algorithm>
#include <numeric>
#include <random>

#include "core/board/work_schedule.h"
#include "core/board_fixture.h"

namespace marrowgate {
namespace {

using testing::BoardTest;

class Schedule : public BoardTest {
 protected:
  // A work item of session s, as the board file holds it.
  static WorkItem item(std::string id, WorkState state, std::string title = "") {
    WorkItem w;
    w.id = std::move(id);
    w.session = "s";
    w.state = state;
    w.title = title.empty() ? w.id : std::move(title);
    return w;
  }
  Board boardOf(std::vector<WorkItem> items, std::optional<std::int64_t> slots = std::nullopt) const {
    Board board = withSession(Board(), "s", slots);
    board.work = std::move(items);
    return board;
  }
  // The start the schedule forecasts, in seconds from now; nothing when it is
  // not a StartsAt.
  std::optional<std::int64_t> startOf(WorkSchedule& schedule, const WorkItem& w) const {
    auto forecast = schedule.forecast(w);
    const auto* starts = forecast ? std::get_if<StartsAt>(&*forecast) : nullptr;
    if (starts == nullptr) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::seconds>(starts->at.instant - now.instant).count();
  }
};

TEST_F(Schedule, CyclesNeverLoop) {
  WorkItem a = item("A", WorkState::queued), b = item("B", WorkState::queued);
  a.after = {"B"};
  b.after = {"A"};
  a.durationSeconds = b.durationSeconds = 600;
  Board board = boardOf({a, b});
  WorkSchedule schedule = board.schedule(now);
  EXPECT_EQ(startOf(schedule, board.work[0]), 600);
  EXPECT_EQ(startOf(schedule, board.work[1]), 0);
}

TEST_F(Schedule, LongChainsInAnyOrder) {
  std::vector<WorkItem> chain;
  for (int i = 0; i < 40; ++i) {
    WorkItem w = item("w" + std::to_string(i), WorkState::queued);
    w.durationSeconds = 60;
    if (i > 0) w.after = {"w" + std::to_string(i - 1)};
    if (i == 0) w.startEtaAt = iso(60);
    chain.push_back(w);
  }
  Board board = boardOf(chain);
  std::vector<int> order(40);
  std::iota(order.begin(), order.end(), 0);
  std::vector<std::vector<int>> orders = {order, {order.rbegin(), order.rend()}};
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  orders.push_back(order);
  for (const auto& asked : orders) {
    WorkSchedule schedule = board.schedule(now);
    for (int i : asked) EXPECT_TRUE(startOf(schedule, board.work[static_cast<std::size_t>(i)]).has_value()) << i;
  }
  // Asked first, the last item sees at most 32 links behind it: the rest
  // count as no constraint.
  WorkSchedule fresh = board.schedule(now);
  EXPECT_EQ(startOf(fresh, board.work[39]), 32 * 60);
  EXPECT_EQ(startOf(fresh, board.work[1]), 120);
}

// Hostile boards: whatever the file holds, each forecast is made once and the
// recursion stays within the depth limit.
TEST_F(Schedule, HostileChainsStayShallowAndLinear) {
  auto queued = [](std::string id, std::string session) {
    WorkItem w = item(std::move(id), WorkState::queued);
    w.session = std::move(session);
    w.durationSeconds = 60;
    return w;
  };
  auto slotted = [](std::string id) {
    Session session;
    session.id = std::move(id);
    session.slots = 1;
    return session;
  };
  {
    // Sessions with one slot each, whose first item waits for the second item of
    // the next session: placing the work ahead of each link must not start the
    // depth count afresh, or the stack grows with the number of sessions.
    constexpr int kSessions = 50'000;
    Board board;
    std::vector<Session> sessions;
    std::vector<WorkItem> work;
    for (int i = 0; i < kSessions; ++i) {
      std::string s = "s" + std::to_string(i);
      sessions.push_back(slotted(s));
      WorkItem first = queued("a" + std::to_string(i), s);
      if (i + 1 < kSessions) first.after = {"b" + std::to_string(i + 1)};
      work.push_back(first);
      work.push_back(queued("b" + std::to_string(i), s));
    }
    board.sessions = std::move(sessions);
    board.work = std::move(work);
    WorkSchedule schedule = board.schedule(now);
    for (const auto& w : board.work) EXPECT_TRUE(startOf(schedule, w).has_value()) << w.id;
    // Asked first, the first item sees 32 links down the line: in each of 32
    // sessions two items, one after the other in its one slot.
    WorkSchedule fresh = board.schedule(now);
    EXPECT_EQ(startOf(fresh, board.work[0]), 64 * 60);
  }
  {
    // One slot and the first item waiting for the last: the walk that places the
    // work ahead passes the item being made once, not once per later item.
    constexpr int kItems = 100'000;
    Board board;
    board.sessions = std::vector<Session>{slotted("s")};
    std::vector<WorkItem> work;
    for (int i = 0; i < kItems; ++i) work.push_back(queued("w" + std::to_string(i), "s"));
    work.front().after = {"w" + std::to_string(kItems - 1)};
    board.work = std::move(work);
    WorkSchedule schedule = board.schedule(now);
    EXPECT_EQ(startOf(schedule, board.work[0]), std::int64_t{kItems - 1} * 60);
    EXPECT_EQ(startOf(schedule, board.work[1]), 0);
    EXPECT_EQ(startOf(schedule, board.work[kItems - 1]), std::int64_t{kItems - 2} * 60);
  }
}

TEST_F(Schedule, AfterRunningWork) {
  WorkItem timed = item("T", WorkState::running, "Timed");
  timed.etaAt = iso(600);
  WorkItem open = item("U", WorkState::running, "Unknown end");
  WorkItem q1 = item("Q1", WorkState::queued), q2 = item("Q2", WorkState::queued);
  q1.after = {"T"};
  q2.after = {"T", "U"};
  Board board = boardOf({timed, open, q1, q2});
  WorkSchedule schedule = board.schedule(now);
  auto first = schedule.forecast(board.work[2]);
  EXPECT_EQ(startOf(schedule, board.work[2]), 600);
  EXPECT_FALSE(std::get<StartsAt>(*first).fromHistory);
  auto second = schedule.forecast(board.work[3]);
  ASSERT_TRUE(std::holds_alternative<FollowsWork>(*second));
  EXPECT_EQ(describeStartNote(*second), "after Unknown end");
  EXPECT_EQ(schedule.forecast(board.work[0]), std::nullopt);  // running work has no start forecast
}

TEST_F(Schedule, FinishFromHistory) {
  WorkItem build = item("B", WorkState::running);
  build.kind = "build";
  build.started = iso(-300);
  Board board = boardOf({build});
  for (auto seconds : {300, 600, 900}) board.durationHistory = board.durationHistory.record("build", seconds);

  auto estimate = board.schedule(now).finishEstimate(board.work[0]);
  ASSERT_TRUE(estimate);
  EXPECT_EQ(formatIsoLocal(estimate->at), iso(300));  // 600 s after it began
  EXPECT_TRUE(estimate->fromHistory);

  board.work.edit()[0].started = iso(-720);
  auto later = board.schedule(now).finishEstimate(board.work[0]);
  EXPECT_EQ(formatIsoLocal(later->at), iso(180));  // the runs that got this far took 180 s more
}

TEST_F(Schedule, SlotsTakeQueuedWorkInOrder) {
  WorkItem running = item("R", WorkState::running);
  running.etaAt = iso(600);
  std::vector<WorkItem> items = {running};
  for (std::string id : {"Q1", "Q2", "Q3"}) {
    WorkItem q = item(id, WorkState::queued);
    q.durationSeconds = 1800;
    items.push_back(q);
  }
  Board board = boardOf(items, 2);
  for (int asked : {3, 1}) {
    WorkSchedule schedule = board.schedule(now);
    // Asking for Q3 first places Q1 and Q2 ahead of it all the same.
    if (asked == 3) {
      EXPECT_EQ(startOf(schedule, board.work[3]), 1800);
    }
    EXPECT_EQ(startOf(schedule, board.work[1]), 0);
    EXPECT_EQ(startOf(schedule, board.work[2]), 600);
    EXPECT_EQ(startOf(schedule, board.work[3]), 1800);
  }
}

// A board that claims more slots than memory holds is scheduled like one
// with a slot for each item: every queued item starts now.
TEST_F(Schedule, HugeSlotCountsCostNothing) {
  std::vector<WorkItem> items;
  for (std::string id : {"Q1", "Q2"}) {
    WorkItem q = item(id, WorkState::queued);
    q.durationSeconds = 60;
    items.push_back(q);
  }
  // As a hand-edited board holds it: no operation writes such a count.
  Board board = boardOf(items, 2);
  for (Session& session : board.sessions.edit()) session.slots = INT64_MAX;
  WorkSchedule schedule = board.schedule(now);
  EXPECT_EQ(startOf(schedule, board.work[0]), 0);
  EXPECT_EQ(startOf(schedule, board.work[1]), 0);
}

TEST_F(Schedule, SlotsWithUnknownFinishes) {
  WorkItem running = item("R", WorkState::running, "Long run");
  WorkItem queued = item("Q", WorkState::queued);
  Board board = boardOf({running, queued}, 1);
  auto forecast = board.schedule(now).forecast(board.work[1]);
  ASSERT_TRUE(std::holds_alternative<FollowsWork>(*forecast));
  EXPECT_EQ(std::get<FollowsWork>(*forecast).title, "Long run");
}

TEST_F(Schedule, StandAloneWorkAndNotes) {
  WorkItem late = item("L", WorkState::queued), none = item("N", WorkState::queued),
           soon = item("S", WorkState::queued), blocked = item("B", WorkState::queued);
  late.startEtaAt = iso(-60);
  soon.startEtaAt = iso(60);
  blocked.waitsOnUser = true;
  Board board = boardOf({late, none, soon, blocked});
  WorkSchedule schedule = board.schedule(now);
  EXPECT_EQ(describeStartNote(*schedule.forecast(board.work[0])), "not scheduled");
  auto unscheduled = *schedule.forecast(board.work[1]);
  EXPECT_FALSE(std::get<NotScheduled>(unscheduled).overdue);
  EXPECT_EQ(describeStartNote(unscheduled), std::nullopt);
  EXPECT_EQ(startOf(schedule, board.work[2]), 60);
  EXPECT_EQ(describeStartNote(*schedule.forecast(board.work[3])), "waits on you");
}

TEST_F(Schedule, HistoryDurations) {
  WorkItem q = item("Q", WorkState::queued);
  q.kind = "test";
  WorkItem own = q;
  own.id = "O";
  own.durationSeconds = 5;
  Board board = boardOf({q, own});
  board.durationHistory = board.durationHistory.record("test", 10).record("test", 15);
  WorkSchedule schedule = board.schedule(now);
  EXPECT_EQ(schedule.historyDuration(board.work[0]), 13);  // 12.5, halves away from zero
  EXPECT_EQ(schedule.historyDuration(board.work[1]), std::nullopt);
  EXPECT_EQ(board.estimateOf(" test ").value().median, 13);
  EXPECT_EQ(board.estimateOf(" test ").value().samples, 2u);
  EXPECT_EQ(board.estimateOf(std::nullopt).value().kind, "");
  EXPECT_EQ(board.estimateOf("").failure().message, "A kind is one short line.");
}

TEST(StartNote, ShortensLongTitles) {
  std::string title = std::string(38, 'x') + "  " + "tail of it";  // 50 characters
  EXPECT_EQ(describeStartNote(FollowsWork{title}), "after " + std::string(38, 'x') + "\u2026");
  EXPECT_EQ(describeStartNote(FollowsWork{std::string(40, 'y')}), "after " + std::string(40, 'y'));
  EXPECT_EQ(describeStartNote(StartsAt{}), std::nullopt);
}

TEST(DurationHistory, LimitsAndMedians) {
  DurationHistory history;
  for (int i = 0; i < 101; ++i) history = history.record("build", i);
  EXPECT_EQ(history.samples("build"), 100u);
  EXPECT_EQ(history.median("build"), 51);  // 1 to 100: the oldest sample went
  for (int k = 0; k < 100; ++k) history = history.record("kind" + std::to_string(k), 1);
  EXPECT_EQ(history.samples("build"), 0u);  // recorded longest ago, so dropped
  EXPECT_EQ(history.kinds().size(), 100u);
  EXPECT_EQ(history.medianRemainder("kind5", 2), std::nullopt);
  EXPECT_EQ(history.median("nothing"), std::nullopt);

  // Durations whose sum does not fit 64 bits still have their median.
  const std::int64_t big = INT64_MAX - 10;
  DurationHistory large = DurationHistory().record("long", big).record("long", big - 2);
  EXPECT_EQ(large.median("long"), big - 1);
  EXPECT_EQ(large.medianRemainder("long", 0), big - 1);
  EXPECT_EQ(DurationHistory().record("long", big).medianRemainder("long", -5), big + 5);
  EXPECT_EQ(DurationHistory().record("long", big).medianRemainder("long", -20), std::nullopt);

  auto parsed = util::parseJson(R"({"note":"x","a":[1,2.5,-3,"4",5],")" + std::string(41, 'k') + R"(":[1]})");
  auto read = DurationHistory::fromJson(&parsed.value);
  EXPECT_EQ(read.median("a"), 3);  // 1, 3 and 5
  EXPECT_EQ(util::writeJson(read.toJson()), R"({"note":"x",")" + std::string(41, 'k') + R"(":[1],"a":[1,3,5]})");
}

}  // namespace
}  // namespace marrowgate
