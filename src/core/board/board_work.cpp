// The board's work operations and the checks they share.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "core/base/ids.h"
#include "core/base/limits.h"
#include "core/base/time_format.h"
#include "core/board/board.h"
#include "util/text.h"

namespace marrowgate {

namespace {

using Seconds = std::optional<std::int64_t>;

// Moves work through its life: started or queued, updated, begun, put back on deck, finished. Each
// operation runs its checks first and then builds a changed copy of the item. New items enter the
// board through appendWork and changed ones through withWorkItem, and both touch the session.
// Estimates are kept as seconds and, where a clock time makes sense, also as a local time counted
// from now. Queued work carries a start estimate and a duration, running work the time left;
// beginWork turns the one into the other.
std::string timeAfter(const DateTime& now, std::int64_t seconds) { return formatIsoLocal(now.after(seconds)); }

// No estimate gives no time. The call inside passes a plain number and so picks the overload
// above, not this one again.
std::optional<std::string> timeAfter(const DateTime& now, Seconds seconds) {
  if (!seconds) return std::nullopt;
  return timeAfter(now, *seconds);
}

Failure noWorkItem(std::string_view id) { return Failure::notFound(fmt::format("No work item {} on the board.", id)); }

// Absent values pass, and zero is allowed; checkRange is stricter and wants both ends at one or
// more.
std::optional<Failure> checkEstimates(Seconds eta, Seconds startEta, Seconds duration) {
  if (eta && *eta < 0) return Failure::invalid("An ETA is zero seconds or more.");
  if ((startEta && *startEta < 0) || (duration && *duration < 0)) {
    return Failure::invalid("An estimate is zero seconds or more.");
  }
  return std::nullopt;
}

// Equal ends are allowed: 60 to 60 passes, 0 to 60 and 90 to 60 do not. After a pass, either both
// ends are present or neither is, and no single estimate stands beside a range; callers rely on
// this when they pick between the two.
std::optional<Failure> checkRange(Seconds low, Seconds high, bool singleGiven, std::string_view singleName) {
  if (!low && !high) return std::nullopt;
  if (!low || !high) return Failure::invalid("A range needs both eta_low_seconds and eta_high_seconds.");
  if (*low < 1 || *high < 1) return Failure::invalid("Both ends of a range are above zero.");
  if (*low > *high) return Failure::invalid("The low end of a range is at most its high end.");
  if (singleGiven) return Failure::invalid(fmt::format("Give a range or {}, not both.", singleName));
  return std::nullopt;
}

// An absent outer value means the caller did not mention the field: updateWork then keeps the old
// value, and queueWork uses none.
struct CheckedChain {
  std::optional<std::vector<std::string>> after;        // given: without repeats
  std::optional<std::optional<std::string>> notBefore;  // given: a local time, or none to clear
};

// ownId is absent for work that is only now being queued, as it has no id that could be named.
Result<CheckedChain> checkChain(const Board& board, std::optional<std::string_view> ownId,
                                const std::optional<std::vector<std::string>>& after,
                                const std::optional<std::string>& notBefore) {
  CheckedChain chain;
  if (after) {
    std::vector<std::string> unique;
    for (const auto& id : *after) {
      // Repeats go before the count is taken, so nine ids with one repeat make eight and pass. The
      // order of first mention is kept.
      if (std::find(unique.begin(), unique.end(), id) == unique.end()) unique.push_back(id);
    }
    if (unique.size() > 8) return Failure::invalid("Work waits on at most 8 work items.");
    for (const auto& id : unique) {
      if (ownId && id == *ownId) return Failure::invalid(fmt::format("Work {} cannot wait on itself.", id));
      // Looks the id up whatever its state, so waiting on work that has already ended is accepted.
      if (!board.workItem(id)) return noWorkItem(id);
    }
    chain.after = std::move(unique);
  }
  if (notBefore) {
    // An empty text is a request to clear the time, which is why it is stored as given but without
    // a value.
    if (notBefore->empty()) {
      chain.notBefore = std::optional<std::string>();
    } else {
      // Overlong text is not parsed at all and gets the same message as text that is no time.
      auto time = util::utf16Length(*notBefore) <= 64 ? tryParseTime(*notBefore) : std::nullopt;
      if (!time) {
        return Failure::invalid("\"not_before\" is an ISO 8601 time, such as 2026-10-15T18:30:00-04:00.");
      }
      // The same moment is written in local form, whatever offset the caller used.
      chain.notBefore = std::optional<std::string>(formatIsoLocal(DateTime::local(time->instant)));
    }
  }
  return chain;
}

// The state comes first, so work that has ended is reported as done or failed even if it was
// dismissed before that. finishWork does not call this, so dismissed work can still be finished,
// as the message offers.
std::optional<Failure> checkState(const WorkItem& item, std::initializer_list<WorkState> accepted) {
  if (std::find(accepted.begin(), accepted.end(), item.state) == accepted.end()) {
    return Failure::conflict(fmt::format("Work {} is {}.", item.id, nameOf(item.state)));
  }
  if (item.isDismissed()) {
    return Failure::conflict(
        fmt::format("The user dismissed work {} as possibly stale; finish it, or start new work.", item.id));
  }
  return std::nullopt;
}

std::optional<Failure> checkCardExists(const Board& board, const std::optional<std::string>& cardId) {
  // An empty id passes because it stands for no card; updateWork uses it to clear the link.
  if (!cardId || cardId->empty()) return std::nullopt;
  auto found = board.card(*cardId);
  if (!found) return found.failure();
  return std::nullopt;
}

std::optional<Failure> checkTitleAndLengths(const WorkDraft& draft) {
  if (util::trim(draft.title).empty()) return Failure::invalid("Work needs a title.");
  for (auto tooLong : {checkLength("session id", draft.sessionId, 200), checkLength("title", draft.title, 200),
                       checkLength("subtask", draft.subtask, 300), checkLength("words", draft.words, 4000)}) {
    if (tooLong) return tooLong;
  }
  return std::nullopt;
}

// New work of the draft's session, running, with no estimate yet.
Result<WorkItem> newWork(const Board& board, const WorkDraft& draft, const DateTime& now) {
  auto kind = checkKind(draft.kind);
  if (!kind) return kind.failure();
  auto flair = checkFlair(draft.flair);
  if (!flair) return flair.failure();
  std::unordered_set<std::string_view> ids;
  // The set borrows the ids from the board, which must stay unchanged until the new id is made.
  for (const auto& item : board.work) ids.insert(item.id);
  WorkItem item;
  item.id = timestampedId(
      now, draft.sessionId, [&](const std::string& id) { return ids.count(id) > 0; }, "work-");
  item.session = draft.sessionId;
  const Session* owner = board.session(draft.sessionId);
  // An unknown session gives an empty project and no failure, as in addCard.
  item.project = owner != nullptr ? owner->project : "";
  item.title = draft.title;
  item.subtask = draft.subtask;
  item.words = draft.words;
  // Both times come from one text, so new work starts with them equal.
  item.started = item.updated = formatIsoLocal(now);
  item.state = WorkState::running;
  item.flair = std::move(flair).value();
  item.kind = kind.value();
  return item;
}

// There is no live check to settle here: an item that is new cannot be in one.
Board appendWork(const Board& board, const WorkItem& item, const DateTime& now) {
  Board next = board.touch(item.session, now);
  next.work.push_back(item);
  return next;
}

}  // namespace

Result<WorkItem> Board::workItem(std::string_view id) const {
  for (const auto& item : work) {
    if (item.id == id) return item;
  }
  return noWorkItem(id);
}

// The item's id must already be on the board, since the search below is used without a check for
// no match; callers get the item from workItem(). Any change by the agent also answers the live
// check for that item, so the id is withdrawn from it.
Board Board::withWorkItem(const WorkItem& item, const DateTime& now) const {
  Board next = touch(item.session, now);
  auto& list = next.work.edit();
  *std::find_if(list.begin(), list.end(), [&](const WorkItem& w) { return w.id == item.id; }) = item;
  return next.withdrawFromLiveCheck(item.session, {item.id});
}

Result<std::pair<Board, WorkItem>> Board::startWork(const WorkDraft& draft, const DateTime& now) const {
  if (auto failure = checkTitleAndLengths(draft)) return *failure;
  if (auto failure = checkEstimates(draft.etaSeconds, std::nullopt, std::nullopt)) return *failure;
  if (auto failure =
          checkRange(draft.etaLowSeconds, draft.etaHighSeconds, draft.etaSeconds.has_value(), "eta_seconds")) {
    return *failure;
  }
  auto made = newWork(*this, draft, now);
  if (!made) return made.failure();
  WorkItem item = std::move(made).value();
  // The high end of a range stands in as the single estimate. A range of 600 to 900 given at 12:00
  // stores 900 seconds, an end at 12:15 and a low time of 12:10.
  item.etaSeconds = draft.etaHighSeconds ? draft.etaHighSeconds : draft.etaSeconds;
  item.etaAt = timeAfter(now, item.etaSeconds);
  item.etaLowSeconds = draft.etaLowSeconds;
  item.etaHighSeconds = draft.etaHighSeconds;
  item.etaLowAt = timeAfter(now, draft.etaLowSeconds);
  return std::pair{appendWork(*this, item, now), std::move(item)};
}

Result<std::pair<Board, WorkItem>> Board::queueWork(const WorkDraft& draft, const DateTime& now) const {
  // An empty card id is turned into none here, so that no empty link is stored.
  std::optional<std::string> afterCard = draft.afterCard && !draft.afterCard->empty() ? draft.afterCard : std::nullopt;
  if (auto failure = checkCardExists(*this, afterCard)) return *failure;
  if (auto failure = checkEstimates(std::nullopt, draft.startEtaSeconds, draft.durationSeconds)) return *failure;
  if (auto failure = checkRange(draft.etaLowSeconds, draft.etaHighSeconds, draft.durationSeconds.has_value(),
                                "duration_seconds")) {
    return *failure;
  }
  auto chain = checkChain(*this, std::nullopt, draft.after, draft.notBefore);
  if (!chain) return chain.failure();
  if (auto failure = checkTitleAndLengths(draft)) return *failure;
  auto made = newWork(*this, draft, now);
  if (!made) return made.failure();

  // newWork makes running items, so the state is changed before the queued fields are filled in.
  WorkItem item = made.value().withState(WorkState::queued);
  item.startEtaSeconds = draft.startEtaSeconds;
  item.startEtaAt = timeAfter(now, draft.startEtaSeconds);
  // The high end serves as the duration, as it does for the estimate of started work. The range
  // gets no clock times yet, because the moment it counts from is not known until beginWork.
  item.durationSeconds = draft.etaHighSeconds ? draft.etaHighSeconds : draft.durationSeconds;
  item.etaLowSeconds = draft.etaLowSeconds;
  item.etaHighSeconds = draft.etaHighSeconds;
  item.after = chain->after.value_or(std::vector<std::string>());
  item.notBefore = chain->notBefore.value_or(std::nullopt);
  item.waitsOnUser = draft.waitsOnUser;
  item.afterCard = afterCard;
  return std::pair{appendWork(*this, item, now), std::move(item)};
}

// A field absent from the changes keeps its old value. Which fields are accepted depends on the
// state, and all checks run before the item is copied, so a refused update leaves nothing half
// done.
Result<Board> Board::updateWork(std::string_view id, const WorkChanges& changes, const DateTime& now) const {
  auto found = workItem(id);
  if (!found) return found.failure();
  const WorkItem& old = found.value();
  if (auto failure = checkState(old, {WorkState::running, WorkState::queued})) return *failure;
  bool queued = old.state == WorkState::queued;
  if (queued && changes.etaSeconds) {
    return Failure::invalid(
        fmt::format("Work {} is queued: it takes start_eta_seconds and duration_seconds until it begins.", id));
  }
  if (!queued) {
    if (changes.startEtaSeconds || changes.durationSeconds) {
      return Failure::invalid(fmt::format("Work {} has begun: it takes eta_seconds, the time left.", id));
    }
    if (changes.after || changes.notBefore) {
      return Failure::invalid(fmt::format("Work {} has begun: only queued work waits on other work.", id));
    }
    // Tests whether the field was given, not its value: even waitsOnUser set to false is refused
    // for running work.
    if (changes.waitsOnUser || changes.afterCard) {
      return Failure::invalid(fmt::format("Work {} has begun: only queued work waits on the user.", id));
    }
  }
  if (auto failure = checkCardExists(*this, changes.afterCard)) return *failure;
  if (auto failure = checkEstimates(changes.etaSeconds, changes.startEtaSeconds, changes.durationSeconds)) {
    return *failure;
  }
  // The single estimate that may not stand beside a range is the duration while queued and the
  // time left once running.
  bool singleGiven = queued ? changes.durationSeconds.has_value() : changes.etaSeconds.has_value();
  if (auto failure = checkRange(changes.etaLowSeconds, changes.etaHighSeconds, singleGiven,
                                queued ? "duration_seconds" : "eta_seconds")) {
    return *failure;
  }
  if (changes.title && util::trim(*changes.title).empty()) return Failure::invalid("Work needs a title.");
  for (auto tooLong : {checkLength("subtask", changes.subtask, 300), checkLength("title", changes.title, 200),
                       checkLength("words", changes.words, 4000)}) {
    if (tooLong) return *tooLong;
  }
  // Written as a negation so that NaN, which fails both comparisons, is refused as well.
  if (changes.progress && !(*changes.progress >= 0.0 && *changes.progress <= 1.0)) {
    return Failure::invalid("Progress is a number from 0 to 1.");
  }
  // Passing the item's own id lets the check refuse work that waits on itself.
  auto chain = checkChain(*this, id, changes.after, changes.notBefore);
  if (!chain) return chain.failure();
  std::optional<std::vector<Flair>> flair;
  if (changes.flair) {
    auto cleaned = checkFlair(*changes.flair);
    if (!cleaned) return cleaned.failure();
    flair = std::move(cleaned).value();
  }

  WorkItem item = old;
  if (changes.title) item.title = *changes.title;
  if (changes.words) item.words = *changes.words;
  if (flair) item.flair = std::move(*flair);
  if (changes.progress) item.progress = *changes.progress;
  if (changes.subtask) item.subtask = *changes.subtask;
  item.updated = formatIsoLocal(now);
  Seconds high = changes.etaHighSeconds;
  if (!queued) {
    if (high || changes.etaSeconds) {
      // Counted from now, not from the start of the work: 300 seconds reported at 12:00 puts the
      // end at 12:05, however long it has been running.
      item.etaSeconds = high ? high : changes.etaSeconds;
      item.etaAt = timeAfter(now, item.etaSeconds);
    }
  } else {
    if (changes.startEtaSeconds) {
      item.startEtaSeconds = changes.startEtaSeconds;
      item.startEtaAt = timeAfter(now, changes.startEtaSeconds);
    }
    if (high || changes.durationSeconds) item.durationSeconds = high ? high : changes.durationSeconds;
  }
  // A low end implies a high end, as checkRange has refused one without the other.
  if (changes.etaLowSeconds) {
    item =
        item.withEtaRange(changes.etaLowSeconds, high, queued ? std::nullopt : timeAfter(now, changes.etaLowSeconds));
  } else if (changes.etaSeconds || changes.durationSeconds) {
    // A new single estimate replaces the range; the old range would otherwise stay beside a number
    // it no longer fits.
    item = item.withEtaRange(std::nullopt, std::nullopt, std::nullopt);
  }
  if (chain->after || chain->notBefore) {
    // For the time, given but empty clears it, while not given keeps the old one.
    item = item.withChain(chain->after.value_or(old.after), chain->notBefore.value_or(old.notBefore));
  }
  if (changes.waitsOnUser || changes.afterCard) {
    std::optional<std::string> afterCard = old.afterCard;
    // Here an empty text clears the card, and an absent one keeps it.
    if (changes.afterCard) afterCard = changes.afterCard->empty() ? std::nullopt : changes.afterCard;
    item = item.withUserBlock(afterCard, changes.waitsOnUser.value_or(old.waitsOnUser));
  }
  return withWorkItem(item, now);
}

// Turns queued work into running work. An estimate given now wins over what was stored when it was
// queued, and it also drops the stored range.
Result<Board> Board::beginWork(std::string_view id, Seconds etaSeconds, std::optional<std::string_view> subtask,
                               const DateTime& now) const {
  auto found = workItem(id);
  if (!found) return found.failure();
  if (auto failure = checkState(found.value(), {WorkState::queued})) return *failure;
  if (auto tooLong = checkLength("subtask", subtask, 300)) return *tooLong;
  if (auto failure = checkEstimates(etaSeconds, std::nullopt, std::nullopt)) return *failure;

  const WorkItem& old = found.value();
  WorkItem item = old.withState(WorkState::running);
  if (subtask) item.subtask = std::string(*subtask);
  // onDeckSince marks work that ran before and was put back, so its first start time is kept.
  if (!old.onDeckSince) item.started = formatIsoLocal(now);
  item.updated = formatIsoLocal(now);
  // Queued with a range of 600 to 900, the duration is 900. Begun at 12:00 without a new estimate,
  // the work ends at 12:15, with a low time of 12:10.
  item.etaSeconds = etaSeconds ? etaSeconds : old.durationSeconds;
  item.etaAt = timeAfter(now, item.etaSeconds);
  // Tests the stored values again, so a range that lacks an end, starts below one or runs
  // backwards is dropped and not given clock times.
  bool rangeHolds =
      old.etaLowSeconds && old.etaHighSeconds && *old.etaLowSeconds >= 1 && *old.etaHighSeconds >= *old.etaLowSeconds;
  if (!etaSeconds && rangeHolds) {
    item = item.withEtaRange(old.etaLowSeconds, old.etaHighSeconds, timeAfter(now, old.etaLowSeconds));
  } else {
    item = item.withEtaRange(std::nullopt, std::nullopt, std::nullopt);
  }
  // Stays at -1 when the work was not on deck or its time cannot be read, which keeps that case
  // apart from zero seconds on deck.
  std::int64_t onDeck = -1;
  if (auto since = old.onDeckSince ? tryParseTime(*old.onDeckSince) : std::nullopt) {
    onDeck = std::chrono::duration_cast<std::chrono::seconds>(now.instant - since->instant).count();
  }
  return withWorkItem(item.leftDeck(onDeck), now);
}

Result<Board> Board::requeueWork(std::string_view id, std::optional<std::string_view> subtask,
                                 const DateTime& now) const {
  auto found = workItem(id);
  if (!found) return found.failure();
  if (auto failure = checkState(found.value(), {WorkState::running})) return *failure;
  if (auto tooLong = checkLength("subtask", subtask, 300)) return *tooLong;
  // Stays empty when the work had no end time, or when less than a whole second is left. With an
  // end at 12:05, putting it back at 12:03:30 leaves 90 seconds; at 12:06 nothing is left to carry
  // over.
  Seconds left;
  if (auto end = found->etaAt ? tryParseTime(*found->etaAt) : std::nullopt) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(end->instant - now.instant).count();
    if (seconds >= 1) left = seconds;
  }
  std::optional<std::string> nextSubtask;
  if (subtask) nextSubtask = std::string(*subtask);
  return withWorkItem(found->backOnDeck(now, left, nextSubtask), now);
}

// Ends the work as done or failed. Queued work may be finished without ever having begun.
Result<Board> Board::finishWork(std::string_view id, bool failed, std::optional<std::string_view> words,
                                const DateTime& now) const {
  auto found = workItem(id);
  if (!found) return found.failure();
  if (auto tooLong = checkLength("words", words, 300)) return *tooLong;
  const WorkItem& old = found.value();
  WorkItem item = old.withState(failed ? WorkState::failed : WorkState::done);
  item.updated = formatIsoLocal(now);
  if (words) item.words = std::string(*words);
  // Being queued without onDeckSince means it was never run. Such work, like failed work, keeps
  // the progress it had; the rest is set to full.
  bool neverBegan = old.state == WorkState::queued && !old.onDeckSince;
  if (!failed && !neverBegan) item.progress = 1.0;

  Board next = *this;
  auto since = old.runningSince();
  // Only a plain success feeds the history: the work has a kind, a readable running time, and was
  // running and not dismissed. Failed or dismissed work would distort the usual durations.
  if (old.kind && since && !failed && old.state == WorkState::running && !old.isDismissed()) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.instant - since->instant).count();
    // A clock set back can make the span negative, and such a span is left out.
    if (seconds >= 0) next.durationHistory = durationHistory.record(*old.kind, seconds);
  }
  // Called on next, not on this board, so that the new history is part of the result.
  return next.withWorkItem(item, now);
}

}  // namespace marrowgate
