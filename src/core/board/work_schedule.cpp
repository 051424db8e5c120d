/*
 * Forecasts when queued work starts and running work ends, for one board at one moment. forecast
 * hands the item to forecastAt, which answers from user blocks, chains, session slots or a given
 * start time; chains recurse through finishOf, and slots are handed out following the order of
 * work on the board. Answers are cached by item id, and placing an item changes its session's
 * slots, so a schedule goes stale once the board or the time changes. inProgress_ and kMaxDepth
 * stop cycles and overlong chains.
 */
#include "core/board/work_schedule.h"

#include <algorithm>

#include "core/base/limits.h"
#include "core/base/time_format.h"
#include "core/board/board.h"
#include "util/text.h"

namespace marrowgate {

namespace chrono = std::chrono;

namespace {

std::optional<DateTime> parsed(const std::optional<std::string>& text) {
  return text ? tryParseTime(*text) : std::nullopt;
}

// The first 40 characters (never half of one), trailing white space removed,
// then the ellipsis; a title of at most 40 characters as it is.
std::string shortened(std::string_view title) {
  // The limit counts UTF-16 units while the loop steps over UTF-8 bytes: a four-byte character
  // takes 2 units, so at 39 units it no longer fits and the cut falls before it.
  if (util::utf16Length(title) <= 40) return std::string(title);
  std::size_t units = 0, cut = 0;
  while (cut < title.size()) {
    auto lead = static_cast<unsigned char>(title[cut]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    std::size_t width = length == 4 ? 2 : 1;
    if (units + width > 40) break;
    units += width;
    cut += length;
  }
  std::string_view kept = title.substr(0, cut);
  std::string_view trimmed = util::trim(kept);
  // Only the end is trimmed: keep any white space the title starts with.
  kept = kept.substr(0, static_cast<std::size_t>(trimmed.data() - kept.data()) + trimmed.size());
  if (trimmed.empty()) kept = {};
  return std::string(kept) + "\u2026";
}

}  // namespace

// A start with a known time gets no note, and neither does unscheduled work unless its given start
// time has passed.
std::optional<std::string> describeStartNote(const StartForecast& forecast) {
  if (std::holds_alternative<WaitsOnUser>(forecast)) return "waits on you";
  if (const auto* follows = std::get_if<FollowsWork>(&forecast)) return "after " + shortened(follows->title);
  if (const auto* none = std::get_if<NotScheduled>(&forecast); none != nullptr && none->overdue) return "not scheduled";
  return std::nullopt;
}

WorkSchedule Board::schedule(const DateTime& now) const { return WorkSchedule(*this, now); }

WorkSchedule::WorkSchedule(const Board& board, const DateTime& now)
    : now_(now), work_(board.work), history_(board.durationHistory) {
  for (const auto& item : work_) {
    byId_.emplace(item.id, &item);  // the first of an id wins, as in every lookup
    auto& mine = bySession_[item.session];
    // Keyed by address, not id, so only items in work_ are found; work_ must not change while
    // these pointers are in use.
    indexInSession_.emplace(&item, mine.size());
    mine.push_back(&item);
  }
  for (const auto& card : board.cards) {
    if (card.status == CardStatus::open) openCards_.insert(card.id);
  }
  for (const auto& session : board.sessions) {
    if (session.slots && *session.slots >= 1) sessionSlots_.emplace(session.id, *session.slots);
  }
}

// An absent median is cached too, so a kind without one is looked up once.
std::optional<std::int64_t> WorkSchedule::medianOf(const std::string& kind) {
  auto found = medians_.find(kind);
  if (found == medians_.end()) found = medians_.emplace(kind, history_.median(kind)).first;
  return found->second;
}

std::optional<std::int64_t> WorkSchedule::historyDuration(const WorkItem& item) {
  if (item.state != WorkState::queued || item.durationSeconds || !item.kind) return std::nullopt;
  return medianOf(*item.kind);
}

// A future etaAt wins. Without an etaAt, start plus median is used if still ahead: started 10:00
// with a median of 600 seconds gives 10:10. Otherwise the estimate is now plus the median
// remainder: at 10:12, 720 seconds in, a remainder of 180 gives 10:15.
std::optional<FinishEstimate> WorkSchedule::finishEstimate(const WorkItem& item) {
  if (item.state != WorkState::running || item.isDismissed()) return std::nullopt;
  auto known = finishes_.find(item.id);
  if (known != finishes_.end()) return known->second;

  std::optional<FinishEstimate> estimate;
  auto etaAt = parsed(item.etaAt);
  auto since = item.runningSince();
  if (etaAt && *etaAt > now_) {
    estimate = FinishEstimate{*etaAt, false};
  } else if (item.kind && since) {
    auto median = medianOf(*item.kind);
    if (!item.etaAt && median) {
      DateTime end = since->after(*median);
      if (end > now_) estimate = FinishEstimate{end, true};
    }
    if (!estimate) {
      auto elapsed =
          std::max<std::int64_t>(0, chrono::duration_cast<chrono::seconds>(now_.instant - since->instant).count());
      auto remainder = history_.medianRemainder(*item.kind, elapsed);
      if (remainder && *remainder > 0) estimate = FinishEstimate{now_.after(*remainder), true};
    }
  }
  finishes_.emplace(item.id, estimate);
  return estimate;
}

// A card that is no longer open, or not on the board, does not block.
bool WorkSchedule::blockedOnUser(const WorkItem& item) const {
  return item.waitsOnUser || (item.afterCard && openCards_.count(*item.afterCard) > 0);
}

std::optional<StartForecast> WorkSchedule::forecast(const WorkItem& item) {
  if (item.state != WorkState::queued) return std::nullopt;
  // The caller may hold a copy; the board's own item is needed because placeWorkAhead finds
  // positions by address.
  auto own = byId_.find(item.id);
  auto result = forecastAt(own != byId_.end() ? *own->second : item, 0);
  return result ? *result : StartForecast(NotScheduled{false});
}

std::optional<StartForecast> WorkSchedule::forecastAt(const WorkItem& item, int depth) {
  if (blockedOnUser(item)) return WaitsOnUser{};
  bool slotted = sessionSlots_.count(item.session) > 0 && !item.isDismissed();
  if (item.isChained() || slotted) {
    // Placing an item uses up slot time, so a second request must be answered from the cache.
    if (auto known = forecasts_.find(item.id); known != forecasts_.end()) return known->second;
    // Nothing here means a cycle or too deep a chain. It is not cached, so a later question from
    // another starting point can still get an answer.
    if (depth > kMaxDepth || inProgress_.count(item.id) > 0) return std::nullopt;
    inProgress_.insert(item.id);
    StartForecast made = NotScheduled{};
    if (slotted) {
      // Work ahead takes its slots first; the other order would give this item a start that
      // belongs to earlier work.
      placeWorkAhead(item, depth);
      made = placeInSlot(item, depth);
    } else {
      made = chainedForecast(item, depth);
    }
    inProgress_.erase(item.id);
    forecasts_.emplace(item.id, made);
    return made;
  }
  auto startEtaAt = parsed(item.startEtaAt);
  if (startEtaAt && *startEtaAt > now_) return StartsAt{*startEtaAt, false};
  return NotScheduled{startEtaAt.has_value()};
}

// NoConstraint lets the follower start regardless, as for done, failed or dismissed work and for
// cycles. NoHonestFinish means the end is unknown, so the follower gets no time. Queued work ends
// at its start plus its duration, given or from history.
WorkSchedule::Finish WorkSchedule::finishOf(const WorkItem& item, int depth) {
  if (item.isDismissed()) return NoConstraint{};
  switch (item.state) {
    case WorkState::running: {
      auto estimate = finishEstimate(item);
      if (!estimate) return NoHonestFinish{};
      return FinishesAt{estimate->at, estimate->fromHistory};
    }
    case WorkState::done:
    case WorkState::failed: return NoConstraint{};
    case WorkState::queued: break;
  }
  if (inProgress_.count(item.id) > 0 || depth > kMaxDepth) return NoConstraint{};
  auto start = forecastAt(item, depth);
  if (!start) return NoConstraint{};
  const auto* startsAt = std::get_if<StartsAt>(&*start);
  if (startsAt == nullptr) return NoHonestFinish{};
  std::optional<std::int64_t> duration = item.durationSeconds;
  bool durationFromHistory = false;
  if (!duration) {
    duration = historyDuration(item);
    durationFromHistory = duration.has_value();
  }
  if (!duration) return NoHonestFinish{};
  return FinishesAt{startsAt->at.after(*duration), startsAt->fromHistory || durationFromHistory};
}

// Takes the latest of now, notBefore and the finishes: with now 10:00, notBefore 10:05 and
// finishes at 10:20 and 10:10, the start is 10:20. The first predecessor without a known finish
// ends the search with FollowsWork; ids not on the board are skipped.
StartForecast WorkSchedule::chainedForecast(const WorkItem& item, int depth) {
  DateTime start = now_;
  bool fromHistory = false;
  if (auto notBefore = parsed(item.notBefore); notBefore && *notBefore > now_) start = *notBefore;
  for (const auto& id : item.after) {
    auto found = byId_.find(id);
    if (found == byId_.end()) continue;
    Finish finish = finishOf(*found->second, depth + 1);
    if (std::holds_alternative<NoHonestFinish>(finish)) return FollowsWork{found->second->title};
    if (const auto* at = std::get_if<FinishesAt>(&finish); at != nullptr && at->at > start) {
      start = at->at;
      fromHistory = at->fromHistory;
    }
  }
  return StartsAt{start, fromHistory};
}

// Call only for a session in sessionSlots_ that has work, so that n is at least 1 and placeInSlot
// finds a slot. placeWorkAhead holds the returned reference while other sessions' lists may be
// added, so slotLists_ needs references that survive inserts.
WorkSchedule::SessionSlots& WorkSchedule::slotsOf(const std::string& session) {
  auto found = slotLists_.find(session);
  if (found != slotLists_.end()) return found->second;
  std::vector<Slot> running;
  for (const WorkItem* item : bySession_[session]) {
    if (item->state != WorkState::running || item->isDismissed()) continue;
    auto estimate = finishEstimate(*item);
    running.push_back(
        Slot{estimate ? std::optional<DateTime>(estimate->at) : std::nullopt, item, estimate && estimate->fromHistory});
  }
  std::stable_sort(running.begin(), running.end(), [](const Slot& a, const Slot& b) {
    if (a.freeAt && b.freeAt) return *a.freeAt < *b.freeAt;
    return a.freeAt.has_value() && !b.freeAt.has_value();
  });
  // More slots than the session has work can never be filled: a board that
  // claims billions costs no more than one with a slot for each item.
  std::size_t n = static_cast<std::size_t>(
      std::min<std::int64_t>(sessionSlots_[session], static_cast<std::int64_t>(bySession_[session].size())));
  std::vector<Slot> slots;
  if (running.size() < n) slots.assign(n - running.size(), Slot{now_, nullptr, false});
  // With work running until 10:05, 10:10 and 10:20 and two slots, the 10:05 entry is dropped: when
  // it ends, two still run, so the first opening is 10:10.
  std::size_t drop = running.size() > n ? running.size() - n : 0;
  slots.insert(slots.end(), running.begin() + static_cast<std::ptrdiff_t>(drop), running.end());
  return slotLists_.emplace(session, SessionSlots{std::move(slots), 0, {}}).first->second;
}

// The work ahead is placed at the depth of the item asked, so that the depth
// limit bounds the recursion however sessions and chains interleave.
void WorkSchedule::placeWorkAhead(const WorkItem& item, int depth) {
  auto position = indexInSession_.find(&item);
  if (position == indexInSession_.end()) return;
  const auto& mine = bySession_[item.session];
  SessionSlots& session = slotsOf(item.session);
  auto place = [&](std::size_t i) {
    const WorkItem* ahead = mine[i];
    if (ahead->state != WorkState::queued || ahead->isDismissed()) return;
    if (inProgress_.count(ahead->id) > 0) {
      // An item in progress cannot be placed yet; its index is remembered for a later walk.
      session.passedOver.push_back(i);
    } else {
      forecastAt(*ahead, depth);
    }
  };
  // First the items passed over by earlier walks, which stand before any item
  // not yet walked; then the rest, each walked once, so the cost stays linear
  // in the session's work.
  std::vector<std::size_t> passed = std::exchange(session.passedOver, {});
  std::sort(passed.begin(), passed.end());
  for (std::size_t i : passed) {
    if (i < position->second) {
      place(i);
    } else {
      session.passedOver.push_back(i);
    }
  }
  while (session.aheadPlaced < position->second) place(session.aheadPlaced++);
}

// The chain or start time gives the earliest start, the slot free soonest may push it back, and
// taking the slot moves its free time: base 10:05, slot 10:10 and a duration of 600 seconds give a
// start of 10:10 and a slot free at 10:20.
StartForecast WorkSchedule::placeInSlot(const WorkItem& item, int depth) {
  StartForecast base = item.isChained() ? chainedForecast(item, depth) : StartForecast(StartsAt{now_, false});
  if (!item.isChained()) {
    if (auto startEtaAt = parsed(item.startEtaAt)) base = StartsAt{*startEtaAt, false};
  }
  const auto* baseStart = std::get_if<StartsAt>(&base);
  if (baseStart == nullptr) return base;

  // Searched after the chain is resolved, which may itself have placed other work in these slots.
  std::vector<Slot>& slots = slotsOf(item.session).slots;
  Slot* soonest = nullptr;
  for (Slot& slot : slots) {
    if (slot.freeAt && (soonest == nullptr || *slot.freeAt < *soonest->freeAt)) soonest = &slot;
  }
  if (soonest == nullptr) {
    const WorkItem* holder = slots.front().holder;
    return FollowsWork{holder != nullptr ? holder->title : std::string()};
  }
  bool slotLater = *soonest->freeAt > baseStart->at;
  DateTime t = slotLater ? *soonest->freeAt : baseStart->at;
  bool fromHistory = slotLater ? soonest->fromHistory : baseStart->fromHistory;
  DateTime start = t > now_ ? t : now_;

  std::optional<std::int64_t> duration = item.durationSeconds;
  bool durationFromHistory = false;
  if (!duration) {
    duration = historyDuration(item);
    durationFromHistory = duration.has_value();
  }
  // Without a duration the slot's end is unknown, so later work passes it by and looks to the
  // other slots.
  soonest->freeAt = duration ? std::optional<DateTime>(start.after(*duration)) : std::nullopt;
  soonest->holder = &item;
  soonest->fromHistory = fromHistory || durationFromHistory;
  return StartsAt{start, fromHistory};
}

// Looks up samples and median by the name checkKind returns, not the text given; a rejected kind
// returns its failure.
Result<WorkEstimate> Board::estimateOf(std::optional<std::string_view> kind) const {
  auto checked = checkKind(kind);
  if (!checked) return checked.failure();
  std::string name = checked.value().value_or("");
  return WorkEstimate{name, durationHistory.samples(name), durationHistory.median(name)};
}

}  // namespace marrowgate
