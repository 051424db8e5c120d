/*
 * Looks that only read go through boardFile_.view(), while changes go through boardFile_.update or
 * apply, mostly by way of the change and workChange helpers. The rules themselves sit in Board,
 * whose calls return a new board or a failure, and the methods here add the present time, the
 * image and screenshot files, and the log. Files and records are kept in step by order: images are
 * written before their card is recorded, and deleted only after the record is gone. Waits share
 * one cached look, waitLook_, which stays good until the bell rings or the next beat begins.
 */
#include "service/marrowgate_service.h"

#include <filesystem>
#include <unordered_set>

#include <fmt/format.h>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/store/store_location.h"
#include "util/file_path.h"
#include "util/text.h"

namespace marrowgate {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The log topic of the service's own lines; acts of the board window have a topic of their own
// further down.
constexpr std::string_view kTopic = "service";

// The first multiple of the interval on the steady clock after the time.
std::chrono::steady_clock::time_point nextBeat(std::chrono::steady_clock::time_point time,
                                               std::chrono::milliseconds interval) {
  // Integer division drops the part beat and the + 1 makes the result strictly later. With 500 ms,
  // a time of 1234 ms gives 2 + 1 = 3, so 1500 ms, and exactly 1500 ms gives 2000 ms. The interval
  // is a divisor here and must not be zero.
  auto beats = time.time_since_epoch() / interval + 1;
  return std::chrono::steady_clock::time_point(beats * interval);
}

// Used for the log only: two cards give their ids with ", " between them, and an empty list gives
// an empty string.
std::string joinIds(const std::vector<Card>& cards) {
  std::string ids;
  for (const auto& card : cards) {
    if (!ids.empty()) ids += ", ";
    ids += card.id;
  }
  return ids;
}

}  // namespace

// The clock passed in sets the times written to the board and the deadlines of waits. The beats on
// which waits wake come from the steady clock instead, so a substitute clock moves deadlines but
// not wake-ups.
MarrowgateService::MarrowgateService(BoardFile boardFile, Log log, Clock clock, std::chrono::milliseconds pollInterval)
    : boardFile_(std::move(boardFile)), log_(std::move(log)), clock_(std::move(clock)), pollInterval_(pollInterval) {}

// Runs apply on the board read under the lock; apply answers with the next board and the value for
// the caller, or with a failure. The lambda holds apply by reference, which is sound because apply
// lives in this coroutine's frame until the update has finished.
template <class T>
asio::awaitable<Result<T>> MarrowgateService::change(Change<T> apply) {
  // The present time is taken once, inside the lock, for the whole change.
  co_return co_await boardFile_.update<T>([&](const Board& board) { return apply(board, clock_()); });
}

// For board calls that return only the next board: it adds the work item the caller wants back.
// Callers pass lambdas that capture their own parameters by reference, so they must await the
// result before those parameters go away, as the methods below do.
asio::awaitable<Result<WorkItem>> MarrowgateService::workChange(
    std::string id, std::function<Result<Board>(const Board&, const DateTime&)> apply) {
  co_return co_await change<WorkItem>(
      [&](const Board& board, const DateTime& now) -> Result<std::pair<Board, WorkItem>> {
        // A refusal by the board is passed on as it is, without a next board.
        auto next = apply(board, now);
        if (!next) return next.failure();
        // Looked up in the next board, and before that board is moved into the pair, so that the
        // caller receives the item as changed.
        auto item = next->workItem(id);
        if (!item) return item.failure();
        return std::pair{std::move(next).value(), std::move(item).value()};
      });
}

asio::awaitable<Result<std::string>> MarrowgateService::registerSession(SessionRegistration r) {
  // Only a missing id leads to the derived one. A given id of nothing but blanks is refused, and
  // any other is used as given, untrimmed.
  if (r.sessionId && util::trim(*r.sessionId).empty()) co_return Failure::invalid("A session id cannot be empty.");
  // Derived from project and name alone, so registering the same pair again without an id arrives
  // at the same kind of key rather than one made from the time.
  std::string id = r.sessionId ? *r.sessionId : Board::sessionIdFor(r.project, r.name);
  auto done = co_await change<std::string>([&](const Board& board, const DateTime& now) {
    return board.registerSession(id, r.project, r.name, now, r.checkout, r.color, r.slots).map([&](Board next) {
      return std::pair{std::move(next), id};
    });
  });
  if (done) log_.info(kTopic, "registered " + id);
  co_return done;
}

// Uses apply rather than update because there is no value to hand back besides the new board.
asio::awaitable<Result<Done>> MarrowgateService::goodbye(std::string sessionId) {
  co_return co_await boardFile_.apply([&](const Board& board) { return board.goodbye(sessionId, clock_()); });
}

// Runs in three steps: captions checked, images copied, card recorded. The copying comes before
// the locked update, so reading and writing image files does not hold the lock, and a recorded
// card names files that have already been written.
asio::awaitable<Result<Card>> MarrowgateService::addCard(CardDraft draft, std::vector<CardImageSource> images) {
  if (!images.empty()) {
    std::vector<std::string> captions;
    for (const auto& image : images) captions.push_back(image.caption);
    // Checked ahead of the copying, so that a refused caption costs no file work and leaves
    // nothing to remove.
    if (auto refused = Board::checkImageCaptions(draft.kind, captions)) co_return *refused;
  }
  auto copied = copyCardImages(images, StoreLocation::imagesFolderOf(boardFile_.store().path()), clock_());
  if (!copied) co_return copied.failure();
  // The draft takes over the fresh names; the same list serves below to remove the files if the
  // card is refused.
  CardDraft withImages = draft.withImages(copied.value());
  auto added =
      co_await change<Card>([&](const Board& board, const DateTime& now) { return board.addCard(withImages, now); });
  if (!added) {
    // A refused card leaves no files behind.
    deleteCardImages(withImages.images);
    co_return added;
  }
  log_.info(kTopic, "added " + added->id);
  co_return added;
}

// Without a session id every card is returned, otherwise those whose from equals it. When the
// board cannot be read, seen is left untouched.
Result<std::vector<Card>> MarrowgateService::cards(std::optional<std::string_view> sessionId, SharedBoard* seen) const {
  return boardFile_.view().map([&](const SharedBoard& shared) {
    if (seen != nullptr) *seen = shared;
    const Board& board = *shared;
    if (!sessionId) return std::vector<Card>(board.cards.begin(), board.cards.end());
    std::vector<Card> out;
    for (const auto& card : board.cards) {
      if (card.from == *sessionId) out.push_back(card);
    }
    return out;
  });
}

// Uses then, not map, because the lookup can fail in its own right. By then seen is already set,
// so a caller asking for an unknown id still gets the board that was searched.
Result<Card> MarrowgateService::card(std::string_view id, SharedBoard* seen) const {
  return boardFile_.view().then([&](const SharedBoard& shared) {
    if (seen != nullptr) *seen = shared;
    const Board& board = *shared;
    return board.card(id);
  });
}

namespace {

// One look of a wait at the board: its end (the card acted on, an update
// in force, a new liveness check for the card's lane, the time up, the card
// gone), or nothing while it goes on. Apart from the wait's coroutine, so
// that a held wait keeps none of it.
std::optional<Result<CardWaitEnd>> lookOfWait(const Result<SharedBoard>& board, const std::string& id,
                                              const DateTime& now, bool expired,
                                              std::optional<std::optional<std::string>>& baseline) {
  std::optional<UpdateNotice> updating = board ? (*board)->updateInForce(now) : std::nullopt;
  // An unreadable board becomes a failed lookup, so the branches below treat both kinds of failure
  // in one place.
  Result<Card> found = board ? (*board)->card(id) : Result<Card>(board.failure());
  if (found) {
    auto notice = (*board)->liveCheckNotice(found->from);
    std::optional<std::string> checkId = notice ? std::optional<std::string>(notice->check.id) : std::nullopt;
    // The outer optional is empty until the card is first found; the inner one is empty when no
    // check was pending at that moment. A check already pending at the first look therefore does
    // not end the wait, though a later one with another id does.
    if (!baseline) baseline = checkId;
    // Requires a notice, so a check that merely goes away does not end the wait. From a baseline
    // of no check, the first check to appear counts as new.
    bool newCheck = notice && checkId != *baseline;
    // Running out of time is a normal end: the caller gets the card still open, not a failure.
    if (found->status != CardStatus::open || updating || newCheck || expired) {
      return Result<CardWaitEnd>(
          std::make_shared<const CardWait>(CardWait{std::move(found).value(), std::move(updating)}));
    }
  } else if (found.failure().kind == FailureKind::notFound || expired) {
    // A card that is not found ends the wait at once. Other failures, such as a board that cannot
    // be read for a moment, are tried again on later looks and reported only when time is up.
    return Result<CardWaitEnd>(found.failure());
  }
  return std::nullopt;
}

}  // namespace

// Repeats look, check of the caller, sleep, until a look gives an end. The baseline lives across
// the rounds, while the time is taken afresh for each.
asio::awaitable<Result<CardWaitEnd>> MarrowgateService::waitForCard(std::string id, std::chrono::milliseconds timeout,
                                                                    std::function<bool()> callerGone) {
  auto longest = std::chrono::duration_cast<std::chrono::milliseconds>(kLongestWait);
  // A negative timeout becomes 0, which means one look and an answer; two hours (7,200,000 ms) are
  // cut to 1,800,000 ms. The deadline is no wake-up time of its own: it is noticed at the first
  // look after it, up to about one poll interval late.
  auto deadline = clock_().instant + std::clamp(timeout, 0ms, longest);
  std::optional<std::optional<std::string>> baseline;  // the live check pending when the card was first seen
  for (bool first = true;; first = false) {
    const DateTime now = clock_();
    // The first look is the wait's own, so that it sees every change made
    // before it was asked; after a beat or a ring, the waits share one.
    if (auto ended =
            lookOfWait(first ? boardFile_.view() : lookForWaits(), id, now, now.instant >= deadline, baseline)) {
      co_return std::move(*ended);
    }
    // Asked only after the look, so an end that has been found is returned even if the caller has
    // gone. An empty callerGone means the caller is taken to be listening.
    if (callerGone && callerGone()) co_return endOfAbandonedWait(id);
    // Never waits while holding the lock: reads take none. A change of the
    // board rings the bell and every wait looks at once; else every wait
    // looks on the same beat of the steady clock, so that many waits wake
    // the process once per beat and share one look at the file.
    auto sleeping = bell_->sleepUntil(nextBeat(std::chrono::steady_clock::now(), pollInterval_));
    co_await std::move(sleeping);
  }
}

Result<CardWaitEnd> MarrowgateService::endOfAbandonedWait(const std::string& id) const {
  log_.info(kTopic, fmt::format("the wait on {} ended: its caller has gone", id));
  return Failure::io("The caller of this wait has gone.");
}

// Gives waits woken together a single read of the file. No lock guards waitLook_, so waits must
// not resume on several threads at once. A failed read is kept and shared in the same way as a
// good one.
Result<SharedBoard> MarrowgateService::lookForWaits() {
  // The number of the beat now running: with 500 ms, waits resuming at 1500 ms and at 1990 ms both
  // get 3 and share a look, and one at 2000 ms gets 4 and reads again.
  const std::int64_t beat = std::chrono::steady_clock::now().time_since_epoch() / pollInterval_;
  if (!waitLook_ || waitLook_->rings != bell_->rings() || waitLook_->beat != beat) {
    // Braced values are evaluated left to right, so the rings are counted before the board is
    // read. A ring arriving during the read then makes this look out of date instead of passing
    // for current.
    waitLook_.emplace(WaitLook{bell_->rings(), beat, boardFile_.view()});
  }
  return waitLook_->board;
}

asio::awaitable<Result<Card>> MarrowgateService::removeCard(std::string id) {
  auto removed = co_await change<Card>([&](const Board& board, const DateTime&) -> Result<std::pair<Board, Card>> {
    // Fetched before the removal, since the next board no longer holds the card and its image
    // names are needed afterwards.
    auto found = board.card(id);
    if (!found) return found.failure();
    return board.removeCard(id).map([&](Board next) { return std::pair{std::move(next), found.value()}; });
  });
  // Only after the update has succeeded: if it fails, the card stays on the board and still has
  // its images.
  if (removed) deleteCardImages(removed->images);
  co_return removed;
}

// The draft brings no id to look up, so the board call returns the item together with the next
// board and goes straight through change, as does queueWork. The methods below that are given an
// id use workChange.
asio::awaitable<Result<WorkItem>> MarrowgateService::startWork(WorkDraft draft) {
  co_return co_await change<WorkItem>(
      [&](const Board& board, const DateTime& now) { return board.startWork(draft, now); });
}

asio::awaitable<Result<WorkItem>> MarrowgateService::queueWork(WorkDraft draft) {
  co_return co_await change<WorkItem>(
      [&](const Board& board, const DateTime& now) { return board.queueWork(draft, now); });
}

asio::awaitable<Result<WorkItem>> MarrowgateService::updateWork(std::string id, WorkChanges changes) {
  co_return co_await workChange(
      id, [&](const Board& board, const DateTime& now) { return board.updateWork(id, changes, now); });
}

asio::awaitable<Result<WorkItem>> MarrowgateService::beginWork(std::string id, std::optional<std::int64_t> etaSeconds,
                                                               std::optional<std::string> subtask) {
  co_return co_await workChange(
      id, [&](const Board& board, const DateTime& now) { return board.beginWork(id, etaSeconds, subtask, now); });
}

asio::awaitable<Result<WorkItem>> MarrowgateService::requeueWork(std::string id, std::optional<std::string> subtask) {
  co_return co_await workChange(
      id, [&](const Board& board, const DateTime& now) { return board.requeueWork(id, subtask, now); });
}

asio::awaitable<Result<WorkItem>> MarrowgateService::finishWork(std::string id, bool failed,
                                                                std::optional<std::string> words) {
  co_return co_await workChange(
      id, [&](const Board& board, const DateTime& now) { return board.finishWork(id, failed, words, now); });
}

Result<std::vector<ScheduledWork>> MarrowgateService::work(std::optional<std::string_view> sessionId) const {
  return boardFile_.view().map([&](const SharedBoard& shared) {
    const Board& board = *shared;
    // Built once from the whole board, before the session filter, so all returned items are judged
    // against one schedule and one time.
    WorkSchedule schedule = board.schedule(clock_());
    std::vector<ScheduledWork> out;
    for (const auto& item : board.work) {
      if (sessionId && item.session != *sessionId) continue;
      out.push_back({item, schedule.forecast(item), schedule.finishEstimate(item), schedule.historyDuration(item)});
    }
    return out;
  });
}

// The item comes back just as the caller gave it; the three estimates are worked out from the
// board as it reads now.
ScheduledWork MarrowgateService::scheduled(const WorkItem& item) const {
  auto board = boardFile_.view();
  if (!board) return {item, std::nullopt, std::nullopt, std::nullopt};
  WorkSchedule schedule = (*board)->schedule(clock_());
  return {item, schedule.forecast(item), schedule.finishEstimate(item), schedule.historyDuration(item)};
}

Result<WorkEstimate> MarrowgateService::estimateWork(std::optional<std::string_view> kind) const {
  return boardFile_.view().then([&](const SharedBoard& shared) {
    const Board& board = *shared;
    return board.estimateOf(kind);
  });
}

Result<std::vector<Screenshot>> MarrowgateService::screenshots(std::optional<std::string_view> sessionId,
                                                               bool undeliveredOnly) const {
  // The two filters combine: with a session and undeliveredOnly, a shot must belong to that
  // session and still be undelivered.
  return boardFile_.view().map([&](const SharedBoard& shared) {
    const Board& board = *shared;
    std::vector<Screenshot> out;
    for (const auto& shot : board.screenshots) {
      if (sessionId && shot.session != *sessionId) continue;
      if (undeliveredOnly && shot.delivered) continue;
      out.push_back(shot);
    }
    return out;
  });
}

// The record holds a name relative to the store, such as shots/{name}; this turns it into a path
// that can be opened.
std::string MarrowgateService::screenshotPath(const Screenshot& screenshot) const {
  return StoreLocation::screenshotPathOf(boardFile_.store().path(), screenshot.file);
}

asio::awaitable<Result<Screenshot>> MarrowgateService::markScreenshotDelivered(std::string id) {
  auto delivered = co_await change<Screenshot>(
      [&](const Board& board, const DateTime& now) { return board.markScreenshotDelivered(id, now); });
  if (delivered) log_.info(kTopic, "delivered " + id);
  co_return delivered;
}

// items is handed on as it came, so a missing list and an empty one remain different things to the
// board.
asio::awaitable<Result<std::vector<std::string>>> MarrowgateService::confirmLive(
    std::string sessionId, std::optional<std::vector<std::string>> items) {
  auto confirmed = co_await change<std::vector<std::string>>(
      [&](const Board& board, const DateTime& now) { return board.confirmLive(sessionId, items, now); });
  if (confirmed) log_.info(kTopic, fmt::format("{} confirmed {} item(s)", sessionId, confirmed->size()));
  co_return confirmed;
}

// Works in two stages: a look without the lock finds out whether there is anything to take, then a
// locked update takes it.
asio::awaitable<SessionNotices> MarrowgateService::takeNotices(std::string sessionId, std::function<bool()> callerGone,
                                                               SharedBoard seen) {
  auto board = seen ? Result<SharedBoard>(std::move(seen)) : boardFile_.view();
  if (!board) co_return SessionNotices{};
  SessionNotices notices{(*board)->liveCheckNotice(sessionId), (*board)->unreadCardsOf(sessionId)};
  // Nothing unread means nothing to mark, so the call ends without a locked write, carrying at
  // most the liveness check.
  if (notices.answers.empty()) co_return notices;
  if (callerGone && callerGone()) co_return SessionNotices{};
  // The unread cards are read again under the lock. If the look saw two and another call took one
  // in between, this call tells only the other, and no card is taken twice.
  auto told = co_await change<std::vector<Card>>([&](const Board& current, const DateTime& now) {
    // Both halves come from current, which marking leaves unchanged, so the list still holds the
    // cards that are being marked seen.
    return Result<std::pair<Board, std::vector<Card>>>(
        std::pair{current.markCardsSeen(sessionId, now), current.unreadCardsOf(sessionId)});
  });
  if (!told) {
    // The agent is told all the same; the cards will be told again later.
    log_.warn(kTopic, fmt::format("cards not marked seen: {}", nameOf(told.failure().kind)));
    co_return notices;
  }
  if (!told->empty()) log_.info(kTopic, fmt::format("told {} of {}", sessionId, joinIds(told.value())));
  // Replaces the list from the first look with the cards actually marked; it can be empty by now.
  notices.answers = std::move(told).value();
  co_return notices;
}

// First tries the pruning on an unlocked copy, then repeats it under the lock if there is
// something to drop. Files are deleted last, once the smaller board has been written.
asio::awaitable<Result<PruneCounts>> MarrowgateService::prune(std::chrono::seconds maxAge) {
  auto read = boardFile_.read();
  if (!read) co_return read.failure();
  PruneCounts preview = read->prune(clock_(), maxAge).second;
  // With nothing to drop the board file is not rewritten, but stray files are still swept.
  if (preview.cards + preview.projects + preview.screenshots + preview.sessions + preview.work == 0) {
    sweepStrayFiles(read.value(), maxAge);
    co_return preview;
  }
  // Carries both boards out of the update, so that the files of dropped records can be worked out
  // and deleted after the update is over.
  struct Pruned {
    Board before, after;
    PruneCounts counts;
  };
  auto pruned = co_await change<Pruned>([&](const Board& board, const DateTime& now) {
    // Counted anew, because the board may have changed since the preview; these are the counts
    // that are logged and returned.
    auto [after, counts] = board.prune(now, maxAge);
    return Result<std::pair<Board, Pruned>>(std::pair{after, Pruned{board, after, counts}});
  });
  if (!pruned) co_return pruned.failure();
  const Pruned& p = pruned.value();
  // The views point into the strings of p.after, so pruned must stay alive and unchanged while the
  // sets are used.
  std::unordered_set<std::string_view> shotsLeft, cardsLeft;
  for (const auto& shot : p.after.screenshots) shotsLeft.insert(shot.id);
  for (const auto& card : p.after.cards) cardsLeft.insert(card.id);
  // What was there before and is not left has been dropped: shots a, b, c before and a, c after
  // mean that the file of b goes. The cards below are handled likewise.
  for (const auto& shot : p.before.screenshots) {
    if (shotsLeft.count(shot.id) == 0) deleteScreenshotFile(shot);
  }
  for (const auto& card : p.before.cards) {
    if (cardsLeft.count(card.id) == 0) deleteCardImages(card.images);
  }
  sweepStrayFiles(p.after, maxAge);
  const PruneCounts& c = p.counts;
  log_.info(kTopic, fmt::format("pruned {} cards, {} work items, {} sessions, {} projects, {} screenshots", c.cards,
                                c.work, c.sessions, c.projects, c.screenshots));
  co_return c;
}

asio::awaitable<Result<Done>> MarrowgateService::clearUpdateNotice() {
  auto board = boardFile_.view();
  if (!board) co_return board.failure();
  // No notice in place counts as success, without a write or a log line.
  if (!(*board)->updating) co_return Done{};
  auto cleared = co_await boardFile_.apply(
      [](const Board& current) -> Result<Board> { return current.clearUpdate(std::nullopt); });
  if (cleared) log_.info(kTopic, "cleared the update notice");
  co_return cleared;
}

void MarrowgateService::deleteCardImages(const std::vector<CardImage>& images) const {
  std::vector<std::string> files;
  for (const auto& image : images) {
    // A name that does not pass the check is skipped, and whatever it points to is left alone.
    if (CardImage::isImageFile(image.file)) {
      files.push_back(StoreLocation::storePathOf(boardFile_.store().path(), image.file));
    }
  }
  deleteImageFiles(files);
}

void MarrowgateService::deleteScreenshotFile(const Screenshot& screenshot) const {
  if (!Screenshot::isSafeFile(screenshot.file)) return;
  // A file that is already gone or cannot be removed does not stop the caller, which has already
  // dropped the record or found none.
  std::error_code ignored;
  fs::remove(util::pathOf(screenshotPath(screenshot)), ignored);
}

// Deletes files in the two folders that no record names, that have the form of the store's own
// names and that are older than maxAge. The board given must be the current one, since a file
// missing from its records counts as stray.
void MarrowgateService::sweepStrayFiles(const Board& board, std::chrono::seconds maxAge) const {
  // Hold names relative to the store with the folder in front, the same form the sweep builds for
  // each entry, so the two can be compared directly.
  std::unordered_set<std::string> images, shots;
  for (const auto& card : board.cards) {
    for (const auto& image : card.images) images.insert(image.file);
  }
  for (const auto& shot : board.screenshots) shots.insert(shot.file);

  const std::string boardPath = boardFile_.store().path();
  auto sweep = [&](const std::string& folder, std::string_view prefix, std::string_view what,
                   const std::unordered_set<std::string>& referenced, auto matches, auto remove) {
    std::error_code error;
    // A store that has never held such files may lack the folder; that is no cause for a warning.
    if (!fs::exists(util::pathOf(folder), error)) return;
    fs::directory_iterator entries(util::pathOf(folder), error);
    // Uses the increment that reports through error instead of throwing. A failure ends the sweep
    // of this folder and is logged below; the other folder has its own error and is still swept.
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
      std::error_code ignored;
      if (!entries->is_regular_file(ignored)) continue;
      std::string relative = std::string(prefix) + util::textOf(entries->path().filename());
      // A file whose name does not have the expected form is kept however old it is, as is one
      // that a record names.
      if (!matches(relative) || referenced.count(relative) > 0) continue;
      auto modified = fs::last_write_time(entries->path(), ignored);
      // The age guards files whose record is still to come, since images are copied before their
      // card is added. With a maxAge of one day, a file exactly 24 hours old stays and an older
      // one goes; one whose time cannot be read stays too.
      if (ignored || fs::file_time_type::clock::now() - modified <= maxAge) continue;
      remove(relative);
    }
    if (error) log_.warn(kTopic, fmt::format("the {} folder: {}", what, error.message()));
  };
  sweep(StoreLocation::imagesFolderOf(boardPath), "images/", "images", images, CardImage::isImageFile,
        [&](const std::string& relative) { deleteImageFiles({StoreLocation::storePathOf(boardPath, relative)}); });
  sweep(StoreLocation::shotsFolderOf(boardPath), "shots/", "screenshots", shots, Screenshot::isSafeFile,
        [&](const std::string& relative) {
          // Only the file name is filled in, because deleteScreenshotFile and screenshotPath read
          // no other field.
          deleteScreenshotFile(Screenshot{"", "", relative, "", "", "", {}, {}});
        });
}

namespace {

// receiveScreenshot logs under the same word, written out there, so a change here needs the same
// change in that method.
constexpr std::string_view kWindowTopic = "window";

}  // namespace

asio::awaitable<Result<Card>> MarrowgateService::actOnCard(UserCardAct act, std::string id,
                                                           std::optional<std::string> option,
                                                           std::optional<std::string> text) {
  auto done = co_await change<Card>([&](const Board& board, const DateTime& now) {
    // option and text matter to an answer alone; the other acts ignore them.
    switch (act) {
      case UserCardAct::answer: return board.answerCard(id, option, text, now);
      case UserCardAct::start: return board.startLaunch(id, now);
      case UserCardAct::finish: return board.finishCard(id, now);
      case UserCardAct::dismiss: return board.dismissCard(id, now);
      // Leaves the switch for the undo below it. A new act needs a case of its own, or it would
      // end up there as well.
      case UserCardAct::undo: break;
    }
    return board.undoCardAct(id);
  });
  if (done) log_.info(kWindowTopic, fmt::format("{}: {}", nameOf(act), id));
  co_return done;
}

// Makes the same board call as an undo through actOnCard, so the board's rules for undoing hold
// here too.
asio::awaitable<Result<Card>> MarrowgateService::takeBackStart(std::string id) {
  co_return co_await change<Card>([&](const Board& board, const DateTime&) { return board.undoCardAct(id); });
}

// The board call returns the item itself, so this goes through change although an id is given.
asio::awaitable<Result<WorkItem>> MarrowgateService::dismissWorkAsStale(std::string id) {
  auto done =
      co_await change<WorkItem>([&](const Board& board, const DateTime& now) { return board.dismissWork(id, now); });
  if (done) log_.info(kWindowTopic, fmt::format("dismissed work {} as possibly stale", id));
  co_return done;
}

// A check with a new id also ends open waits on this lane's cards: lookOfWait finds that it
// differs from the baseline at the next look.
asio::awaitable<Result<LiveCheck>> MarrowgateService::askWhetherLive(std::string sessionId) {
  auto done = co_await change<LiveCheck>(
      [&](const Board& board, const DateTime& now) { return board.askLiveCheck(sessionId, now); });
  if (done) log_.info(kWindowTopic, fmt::format("asked {} whether its lane is still live", sessionId));
  co_return done;
}

}  // namespace marrowgate
