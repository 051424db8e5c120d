// The board: the whole shared state, one immutable value. Every operation
// takes the present time as a parameter and yields a new board or a failure;
// the board it is called on never changes.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "core/base/date_time.h"
#include "core/base/json_readers.h"
#include "core/base/result.h"
#include "core/board/card.h"
#include "core/board/duration_history.h"
#include "core/board/live_check.h"
#include "core/board/project.h"
#include "core/board/screenshot.h"
#include "core/board/session.h"
#include "core/board/update_notice.h"
#include "core/board/work_item.h"
#include "util/json_write.h"
#include "util/shared_list.h"

namespace marrowgate {

inline constexpr std::string_view kBoardFormat = "marrowgate/1";

class WorkSchedule;

// What an agent gives to start or queue work. Starting reads the running
// fields; queueing reads the queued ones.
struct WorkDraft {
  std::string sessionId;
  std::string title;
  std::string subtask;
  std::string words;
  std::vector<Flair> flair;
  std::optional<std::string> kind;
  std::optional<std::int64_t> etaLowSeconds;
  std::optional<std::int64_t> etaHighSeconds;
  // Running work.
  std::optional<std::int64_t> etaSeconds;
  // Queued work.
  std::optional<std::int64_t> startEtaSeconds;
  std::optional<std::int64_t> durationSeconds;
  std::vector<std::string> after;
  std::optional<std::string> notBefore;
  bool waitsOnUser = false;
  std::optional<std::string> afterCard;
};

// What an agent changes on its work: an absent member leaves that as it is.
struct WorkChanges {
  std::optional<std::string> title{};
  std::optional<std::string> subtask{};
  std::optional<std::string> words{};
  std::optional<std::vector<Flair>> flair{};
  std::optional<double> progress{};
  std::optional<std::int64_t> etaSeconds{};
  std::optional<std::int64_t> startEtaSeconds{};
  std::optional<std::int64_t> durationSeconds{};
  std::optional<std::int64_t> etaLowSeconds{};
  std::optional<std::int64_t> etaHighSeconds{};
  std::optional<std::vector<std::string>> after{};
  std::optional<std::string> notBefore{};
  std::optional<bool> waitsOnUser{};
  std::optional<std::string> afterCard{};
};

struct WorkEstimate {
  std::string kind;
  std::size_t samples = 0;
  std::optional<std::int64_t> median;
};

struct PruneCounts {
  std::size_t cards = 0, projects = 0, screenshots = 0, sessions = 0, work = 0;
};

// The user's acts on a card, as the board window makes them.
enum class UserCardAct { answer, start, finish, dismiss, undo };
std::string_view nameOf(UserCardAct act);
std::optional<UserCardAct> userCardActNamed(std::string_view name);

// The names of the user's acts the card allows as it stands, in the order
// above; the acts themselves refuse the rest.
std::vector<std::string_view> userActsOn(const Card& card);

class Board {
 public:
  // Copies of a board share these lists until one of them is edited.
  util::SharedList<Project> projects;
  util::SharedList<Session> sessions;
  util::SharedList<Card> cards;
  util::SharedList<WorkItem> work;
  util::SharedList<Screenshot> screenshots;
  std::optional<UpdateNotice> updating;
  DurationHistory durationHistory;
  JsonMap extra;  // top-level keys this version does not know

  static Result<Board> fromJson(const boost::json::value& value);
  boost::json::object toJson() const;
  // Writes the board's JSON piece by piece, as toJson would give it.
  void write(util::JsonTextWriter& writer) const;

  // Sessions and projects.
  const Session* session(std::string_view id) const;
  const Project* project(std::string_view id) const;
  static std::string sessionIdFor(std::string_view project, std::string_view name);
  Result<Board> registerSession(std::string_view sessionId, std::string_view project, std::string_view name,
                                const DateTime& now, std::optional<std::string_view> checkout = std::nullopt,
                                std::optional<std::string_view> color = std::nullopt,
                                std::optional<std::int64_t> slots = std::nullopt) const;
  Result<Board> goodbye(std::string_view sessionId, const DateTime& now) const;
  Result<Board> vouchFor(std::string_view sessionId, const DateTime& now) const;
  // Marks every session with the id as seen now and active.
  Board touch(std::string_view sessionId, const DateTime& now) const;
  // Claude Code holds the wakes of these lanes' agent until the user types
  // in its terminal (held), or no longer does; a lane's agent acting on it
  // shows it no longer does too.
  Board holdWakes(const std::vector<std::string>& sessionIds, std::optional<DateTime> held) const;
  // These lanes' Claude Code session waits for the user in its terminal, as
  // Claude Code says it (at most 200 characters kept), or no longer does
  // (none); a lane's agent acting on it shows it no longer does too.
  Board waitInTerminal(const std::vector<std::string>& sessionIds, std::optional<std::string> what,
                       const DateTime& now) const;

  // Cards.
  Result<std::pair<Board, Card>> addCard(const CardDraft& draft, const DateTime& now) const;
  Result<Card> card(std::string_view id) const;
  Result<Board> removeCard(std::string_view id) const;
  std::vector<Card> unreadCardsOf(std::string_view sessionId) const;
  Board markCardsSeen(std::string_view sessionId, const DateTime& now) const;
  static std::optional<Failure> checkImageCaptions(CardKind kind, const std::vector<std::string>& captions);
  static std::optional<Failure> checkCardImages(CardKind kind, const std::vector<CardImage>& images);

  // Work.
  Result<WorkItem> workItem(std::string_view id) const;
  Result<std::pair<Board, WorkItem>> startWork(const WorkDraft& draft, const DateTime& now) const;
  Result<std::pair<Board, WorkItem>> queueWork(const WorkDraft& draft, const DateTime& now) const;
  Result<Board> updateWork(std::string_view id, const WorkChanges& changes, const DateTime& now) const;
  Result<Board> beginWork(std::string_view id, std::optional<std::int64_t> etaSeconds,
                          std::optional<std::string_view> subtask, const DateTime& now) const;
  Result<Board> requeueWork(std::string_view id, std::optional<std::string_view> subtask, const DateTime& now) const;
  Result<Board> finishWork(std::string_view id, bool failed, std::optional<std::string_view> words,
                           const DateTime& now) const;
  WorkSchedule schedule(const DateTime& now) const;
  Result<WorkEstimate> estimateOf(std::optional<std::string_view> kind) const;

  // Screenshots, liveness checks and the update notice.
  Result<Screenshot> screenshot(std::string_view id) const;
  Result<std::pair<Board, Screenshot>> markScreenshotDelivered(std::string_view id, const DateTime& now) const;
  std::vector<std::string> openItemsOf(std::string_view sessionId) const;
  std::vector<std::string> unconfirmedItemsOf(std::string_view sessionId) const;
  std::optional<LiveCheckNotice> liveCheckNotice(std::string_view sessionId) const;
  Result<std::pair<Board, std::vector<std::string>>> confirmLive(std::string_view sessionId,
                                                                 const std::optional<std::vector<std::string>>& items,
                                                                 const DateTime& now) const;
  std::optional<UpdateNotice> updateInForce(const DateTime& now) const;
  Board clearUpdate(std::optional<std::string_view> id) const;

  // Removes settled cards, ended work, old screenshots and the sessions and
  // projects nothing names any more, once they are older than keep.
  std::pair<Board, PruneCounts> prune(const DateTime& now, std::chrono::seconds keep) const;

  // The user's acts in the board window. An act on a card sets its unread
  // mark, so that the agent is told once; an act on a card that another
  // window settled meanwhile fails with conflict and changes nothing.
  Result<std::pair<Board, Card>> answerCard(std::string_view id, std::optional<std::string_view> option,
                                            std::optional<std::string_view> text, const DateTime& now) const;
  Result<std::pair<Board, Card>> startLaunch(std::string_view id, const DateTime& now) const;
  Result<std::pair<Board, Card>> finishCard(std::string_view id, const DateTime& now) const;
  Result<std::pair<Board, Card>> dismissCard(std::string_view id, const DateTime& now) const;
  // Takes back the last act on a card while its agent has not been told.
  Result<std::pair<Board, Card>> undoCardAct(std::string_view id) const;
  Result<std::pair<Board, WorkItem>> dismissWork(std::string_view id, const DateTime& now) const;
  // A screenshot the user sends to a session, its file already in the store
  // (shots/{name}.png); undelivered until the session is given it.
  Result<std::pair<Board, Screenshot>> addScreenshot(std::string_view sessionId, std::string_view file,
                                                     std::string_view windowTitle, std::string_view note,
                                                     const DateTime& now) const;
  // Asks the session whether its open cards and work are still live.
  Result<std::pair<Board, LiveCheck>> askLiveCheck(std::string_view sessionId, const DateTime& now) const;

 private:
  // The ids leave the session's liveness check; a check with nothing left
  // unconfirmed goes.
  Board withdrawFromLiveCheck(std::string_view sessionId, const std::vector<std::string>& ids) const;
  // Replaces the work item in place, touches its session and withdraws it
  // from that session's liveness check.
  Board withWorkItem(const WorkItem& item, const DateTime& now) const;
};

}  // namespace marrowgate
