// Work in flight: running work with progress and an estimate, or queued work
// with when it starts and how long it takes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "core/base/date_time.h"
#include "core/base/json_readers.h"
#include "core/board/flair.h"
#include "util/json_write.h"

namespace marrowgate {

enum class WorkState { queued, running, done, failed };
inline constexpr std::array<std::string_view, 4> kWorkStateNames = {"queued", "running", "done", "failed"};

std::string_view nameOf(WorkState state);

struct WorkItem {
  std::string id;
  std::string session;
  std::string project;
  std::string title;
  std::string subtask;
  double progress = 0.0;  // 0 to 1
  std::string started;
  std::string updated;
  std::optional<std::int64_t> etaSeconds;
  std::optional<std::string> etaAt;
  WorkState state = WorkState::running;
  std::string words;
  std::vector<Flair> flair;
  std::optional<std::int64_t> startEtaSeconds;
  std::optional<std::string> startEtaAt;
  std::optional<std::int64_t> durationSeconds;
  std::optional<std::string> dismissedAt;
  std::vector<std::string> after;
  std::optional<std::string> notBefore;
  bool waitsOnUser = false;
  std::optional<std::string> afterCard;
  std::optional<std::int64_t> etaLowSeconds;
  std::optional<std::int64_t> etaHighSeconds;
  std::optional<std::string> etaLowAt;
  std::optional<std::string> kind;
  std::optional<std::string> onDeckSince;
  std::int64_t waitedSeconds = 0;
  JsonMap extra;

  static std::optional<WorkItem> fromJson(const JsonMap& map);
  void write(util::JsonTextWriter& writer) const;
  boost::json::object toJson() const;

  bool isDismissed() const { return dismissedAt.has_value(); }
  // Waits on other work or on a time.
  bool isChained() const { return !after.empty() || notBefore.has_value(); }
  // When the running time counts from: started plus the time spent back on deck.
  std::optional<DateTime> runningSince() const;

  // The item in a new state; an unknown state name kept from the file goes.
  WorkItem withState(WorkState next) const;
  WorkItem withEtaRange(std::optional<std::int64_t> low, std::optional<std::int64_t> high,
                        std::optional<std::string> lowAt) const;
  WorkItem withChain(std::vector<std::string> nextAfter, std::optional<std::string> nextNotBefore) const;
  WorkItem withUserBlock(std::optional<std::string> nextAfterCard, bool nextWaitsOnUser) const;
  // Leaves the deck: the seconds spent there count as waited, not running.
  WorkItem leftDeck(std::int64_t seconds) const;
  // Put back on deck: queued again with the time it still needs.
  WorkItem backOnDeck(const DateTime& now, std::optional<std::int64_t> duration,
                      std::optional<std::string> nextSubtask) const;
};

}  // namespace marrowgate
