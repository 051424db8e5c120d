// Times building a work schedule and forecasting every item of a board, as
// every work listing does: 2,000 work items over 50 sessions (chains up to 40
// deep, slotted sessions, history for 100 kinds), and 500 items the same way
// to show how the cost grows.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "core/base/time_format.h"
#include "core/board/board.h"
#include "core/board/work_schedule.h"

namespace {

using namespace marrowgate;
using Clock = std::chrono::steady_clock;

// Spreads the items evenly over the 50 sessions: 500 items make 10 per session and 2000 make 40. A
// count that is not a multiple of 50 is rounded down.
Board boardWith(std::size_t items, const DateTime& now) {
  // The fixed seed gives the same sequence of random numbers on each call, so runs can be
  // compared.
  std::mt19937 random(42);
  Board board;
  for (int s = 0; s < 50; ++s) {
    std::optional<std::int64_t> slots;
    // Even sessions get 1 or 3 slots, since s % 4 is then 0 or 2; odd sessions are registered
    // without a slot count.
    if (s % 2 == 0) slots = 1 + s % 4;
    board = board
                .registerSession(fmt::format("p{}/s{}", s % 5, s), fmt::format("p{}", s % 5), fmt::format("s{}", s),
                                 now, std::nullopt, std::nullopt, slots)
                .value();
  }
  for (int k = 0; k < 100; ++k) {
    for (int n = 0; n < 100; ++n) {
      board.durationHistory = board.durationHistory.record(fmt::format("kind-{}", k), 30 + random() % 3600);
    }
  }
  auto iso = [&](std::int64_t seconds) {
    return formatIsoLocal(DateTime::local(now.instant + std::chrono::seconds(seconds)));
  };
  std::vector<WorkItem> work;
  std::size_t perSession = items / 50;
  for (int s = 0; s < 50; ++s) {
    std::string session = fmt::format("p{}/s{}", s % 5, s);
    for (std::size_t i = 0; i < perSession; ++i) {
      WorkItem w;
      w.id = fmt::format("work-{}-{}", s, i);
      w.session = session;
      w.title = fmt::format("Step {} of session {}", i, s);
      w.kind = fmt::format("kind-{}", random() % 100);
      // The cast to a signed type comes before the minus sign; negating the unsigned random value
      // would give a huge positive offset instead of a past time.
      w.started = iso(-static_cast<std::int64_t>(random() % 600));
      if (i < 2) {
        w.state = WorkState::running;
        if (i == 0) w.etaAt = iso(random() % 900);
      } else {
        w.state = WorkState::queued;
        if (random() % 3 != 0) w.durationSeconds = 60 + random() % 600;
        // Chains up to 40 deep: each item after the one before it, and now
        // and then after an item of the next session.
        if (i % 40 != 2) w.after.push_back(fmt::format("work-{}-{}", s, i - 1));
        // Session 49 wraps round to session 0. Each dependency names an index one lower than the
        // item's own, so the links between sessions cannot close a cycle.
        if (random() % 10 == 0) w.after.push_back(fmt::format("work-{}-{}", (s + 1) % 50, i - 1));
        if (random() % 7 == 0) w.startEtaAt = iso(random() % 1800);
      }
      work.push_back(std::move(w));
    }
  }
  board.work = std::move(work);
  return board;
}

// Rebuilds the schedule in each round, so a sample covers both the construction and the three
// questions asked about each item.
double medianMillis(const Board& board, const DateTime& now, int rounds) {
  std::vector<double> times;
  std::size_t forecasts = 0;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    WorkSchedule schedule = board.schedule(now);
    for (const auto& item : board.work) {
      if (schedule.forecast(item)) ++forecasts;
      schedule.finishEstimate(item);
      schedule.historyDuration(item);
    }
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  // At least one forecast must have succeeded, or the times would describe a board with nothing to
  // forecast. Reading the counter also gives the calls a visible use.
  if (forecasts == 0) std::abort();
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  DateTime now = DateTime::now();
  std::printf("%-10s %14s\n", "items", "median (ms)");
  double small = 0, large = 0;
  for (std::size_t items : {500u, 2000u}) {
    // The board and its schedule share one moment, so the offsets built into the items mean the
    // same in each round.
    Board board = boardWith(items, now);
    double ms = medianMillis(board, now, 30);
    std::printf("%-10zu %14.2f\n", board.work.size(), ms);
    (items == 500 ? small : large) = ms;
  }
  std::printf("growth from 500 to 2000 items: %.2fx (linear: 4x)\n", large / small);
  return 0;
}
