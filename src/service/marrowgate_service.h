// The board operations every caller outside the board window uses: each
// change one locked read-modify-write with one present time, card images
// copied in before a card is added, waits as polls that never hold the lock,
// pruning that also sweeps stray files, and a log line for each success.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/base/clock.h"
#include "core/base/result.h"
#include "core/board/board.h"
#include "core/board/work_schedule.h"
#include "core/store/board_file.h"
#include "core/store/log.h"
#include "service/card_images.h"
#include "service/screenshot_sending.h"
#include "service/wait_bell.h"

namespace marrowgate {

struct CardWait {
  Card card;
  std::optional<UpdateNotice> updating;  // while an update notice is in force
};
// Held by pointer while a wait is held: a thousand held waits keep no card
// each.
using CardWaitEnd = std::shared_ptr<const CardWait>;

struct SessionNotices {
  std::optional<LiveCheckNotice> liveCheck;
  std::vector<Card> answers;
};

struct ScheduledWork {
  WorkItem item;
  std::optional<StartForecast> forecast;
  std::optional<FinishEstimate> finish;
  std::optional<std::int64_t> historyDuration;
};

struct SessionRegistration {
  std::string project;
  std::string name;
  std::optional<std::string> checkout;
  std::optional<std::string> color;
  std::optional<std::int64_t> slots;
  std::optional<std::string> sessionId;
};

class MarrowgateService {
 public:
  static constexpr std::chrono::milliseconds kPollInterval{500};
  static constexpr std::chrono::seconds kLongestWait{1800};

  MarrowgateService(BoardFile boardFile, Log log, Clock clock = &DateTime::now,
                    std::chrono::milliseconds pollInterval = kPollInterval);

  const BoardFile& boardFile() const { return boardFile_; }
  // Rung when the board may have changed: every wait looks at once.
  const std::shared_ptr<WaitBell>& waitBell() const { return bell_; }
  DateTime now() const { return clock_(); }

  boost::asio::awaitable<Result<std::string>> registerSession(SessionRegistration registration);
  boost::asio::awaitable<Result<Done>> goodbye(std::string sessionId);

  boost::asio::awaitable<Result<Card>> addCard(CardDraft draft, std::vector<CardImageSource> images);
  // Given seen, each also hands back the board it read the cards from.
  Result<std::vector<Card>> cards(std::optional<std::string_view> sessionId, SharedBoard* seen = nullptr) const;
  Result<Card> card(std::string_view id, SharedBoard* seen = nullptr) const;
  // Ends early, with a failure of kind io, once callerGone says the caller
  // no longer listens.
  boost::asio::awaitable<Result<CardWaitEnd>> waitForCard(std::string id, std::chrono::milliseconds timeout,
                                                          std::function<bool()> callerGone = {});
  boost::asio::awaitable<Result<Card>> removeCard(std::string id);

  boost::asio::awaitable<Result<WorkItem>> startWork(WorkDraft draft);
  boost::asio::awaitable<Result<WorkItem>> queueWork(WorkDraft draft);
  boost::asio::awaitable<Result<WorkItem>> updateWork(std::string id, WorkChanges changes);
  boost::asio::awaitable<Result<WorkItem>> beginWork(std::string id, std::optional<std::int64_t> etaSeconds,
                                                     std::optional<std::string> subtask);
  boost::asio::awaitable<Result<WorkItem>> requeueWork(std::string id, std::optional<std::string> subtask);
  boost::asio::awaitable<Result<WorkItem>> finishWork(std::string id, bool failed, std::optional<std::string> words);
  Result<std::vector<ScheduledWork>> work(std::optional<std::string_view> sessionId) const;
  // Never fails: without a readable board the record holds only the item.
  ScheduledWork scheduled(const WorkItem& item) const;
  Result<WorkEstimate> estimateWork(std::optional<std::string_view> kind) const;

  Result<std::vector<Screenshot>> screenshots(std::optional<std::string_view> sessionId, bool undeliveredOnly) const;
  std::string screenshotPath(const Screenshot& screenshot) const;
  boost::asio::awaitable<Result<Screenshot>> markScreenshotDelivered(std::string id);

  boost::asio::awaitable<Result<std::vector<std::string>>> confirmLive(std::string sessionId,
                                                                       std::optional<std::vector<std::string>> items);
  // What the session is told with a call: its pending liveness check, and
  // its unread cards, which are marked seen. One look at the board for
  // both; never fails (an unreadable board has nothing to tell). When there
  // are cards to take and the caller has gone (asked only then), nothing is
  // taken: they stay for its next call.
  // A call answered from one look at the board hands that look on (seen):
  // its notices are then those of the same board, and the file is not
  // looked at again; answers are still taken from the file under the lock.
  boost::asio::awaitable<SessionNotices> takeNotices(std::string sessionId, std::function<bool()> callerGone = nullptr,
                                                     SharedBoard seen = nullptr);

  boost::asio::awaitable<Result<PruneCounts>> prune(std::chrono::seconds maxAge);
  boost::asio::awaitable<Result<Done>> clearUpdateNotice();

  // The user's acts in the board window, through the same door as every
  // other change: one locked update each, the present time taken once, a
  // log line under "window" on success.
  boost::asio::awaitable<Result<Card>> actOnCard(UserCardAct act, std::string id,
                                                 std::optional<std::string> option = std::nullopt,
                                                 std::optional<std::string> text = std::nullopt);
  // A start taken back because its command could not be started; not logged.
  boost::asio::awaitable<Result<Card>> takeBackStart(std::string id);
  boost::asio::awaitable<Result<WorkItem>> dismissWorkAsStale(std::string id);
  boost::asio::awaitable<Result<LiveCheck>> askWhetherLive(std::string sessionId);
  // A screenshot the user sends to a lane: its PNG into the shots folder,
  // then its record; the file goes again when the record cannot be written.
  boost::asio::awaitable<Result<Screenshot>> receiveScreenshot(ScreenshotSending sending);

 private:
  template <class T>
  using Change = std::function<Result<std::pair<Board, T>>(const Board&, const DateTime&)>;

  template <class T>
  boost::asio::awaitable<Result<T>> change(Change<T> apply);
  boost::asio::awaitable<Result<WorkItem>> workChange(
      std::string id, std::function<Result<Board>(const Board&, const DateTime&)> apply);

  void deleteCardImages(const std::vector<CardImage>& images) const;
  void deleteScreenshotFile(const Screenshot& screenshot) const;
  void sweepStrayFiles(const Board& board, std::chrono::seconds maxAge) const;

  BoardFile boardFile_;
  Log log_;
  Clock clock_;
  std::chrono::milliseconds pollInterval_;
  std::shared_ptr<WaitBell> bell_ = std::make_shared<WaitBell>();
  // The board as the waits woken by one beat or one ring looked at it.
  struct WaitLook {
    std::uint64_t rings;
    std::int64_t beat;
    Result<SharedBoard> board;
  };
  std::optional<WaitLook> waitLook_;
  Result<SharedBoard> lookForWaits();
  Result<CardWaitEnd> endOfAbandonedWait(const std::string& id) const;
};

}  // namespace marrowgate
