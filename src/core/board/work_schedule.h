// The work schedule: for one instant, when each queued item is expected to
// start, or why nobody can say.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/base/date_time.h"
#include "core/board/duration_history.h"
#include "core/board/work_item.h"
#include "util/shared_list.h"

namespace marrowgate {

class Board;

// Expected to start at a time; fromHistory when the time leans on the
// duration history.
struct StartsAt {
  DateTime at;
  bool fromHistory = false;
};
// Starts after the named work, whose finish has no honest estimate.
struct FollowsWork {
  std::string title;
};
// Blocked on the user.
struct WaitsOnUser {};
// No start is known; overdue when its own start estimate has passed.
struct NotScheduled {
  bool overdue = false;
};

using StartForecast = std::variant<StartsAt, FollowsWork, WaitsOnUser, NotScheduled>;

struct FinishEstimate {
  DateTime at;
  bool fromHistory = false;
};

// "waits on you", "after {title}", "not scheduled", or nothing.
std::optional<std::string> describeStartNote(const StartForecast& forecast);

// Made for one listing, then dropped: placing queued work into slots changes
// it. Each forecast, finish estimate and slot list is made once.
class WorkSchedule {
 public:
  WorkSchedule(const Board& board, const DateTime& now);

  // Nothing for an item that is not queued.
  std::optional<StartForecast> forecast(const WorkItem& item);
  // Running work that is not dismissed only.
  std::optional<FinishEstimate> finishEstimate(const WorkItem& item);
  // For queued work without a duration of its own: the median of its kind.
  std::optional<std::int64_t> historyDuration(const WorkItem& item);

  static constexpr int kMaxDepth = 32;

 private:
  struct FinishesAt {
    DateTime at;
    bool fromHistory;
  };
  struct NoHonestFinish {};
  struct NoConstraint {};
  using Finish = std::variant<FinishesAt, NoHonestFinish, NoConstraint>;

  struct Slot {
    std::optional<DateTime> freeAt;
    const WorkItem* holder = nullptr;
    bool fromHistory = false;
  };

  struct SessionSlots {
    std::vector<Slot> slots;
    std::size_t aheadPlaced = 0;  // the session's items before this index were walked
    // Walked while their own forecast was being made: each later walk takes
    // them first, in board order, once they are free.
    std::vector<std::size_t> passedOver;
  };

  std::optional<StartForecast> forecastAt(const WorkItem& item, int depth);
  Finish finishOf(const WorkItem& item, int depth);
  StartForecast chainedForecast(const WorkItem& item, int depth);
  StartForecast placeInSlot(const WorkItem& item, int depth);
  void placeWorkAhead(const WorkItem& item, int depth);
  SessionSlots& slotsOf(const std::string& session);
  std::optional<std::int64_t> medianOf(const std::string& kind);
  bool blockedOnUser(const WorkItem& item) const;

  DateTime now_;
  util::SharedList<WorkItem> work_;
  DurationHistory history_;
  std::unordered_map<std::string_view, const WorkItem*> byId_;
  std::unordered_map<std::string_view, std::vector<const WorkItem*>> bySession_;
  std::unordered_map<const WorkItem*, std::size_t> indexInSession_;
  std::unordered_set<std::string> openCards_;
  std::unordered_map<std::string, std::int64_t> sessionSlots_;
  std::unordered_map<std::string, SessionSlots> slotLists_;
  // By work id, as the board looks work up.
  std::unordered_map<std::string, StartForecast> forecasts_;
  std::unordered_map<std::string, std::optional<FinishEstimate>> finishes_;
  std::unordered_set<std::string> inProgress_;
  std::unordered_map<std::string, std::optional<std::int64_t>> medians_;
};

}  // namespace marrowgate
