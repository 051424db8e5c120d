/*
 * Holds a hook process while it polls the board file, and ends it with an exit code: kWakeAgent
 * with lines on standard error when something on the watched lanes is to be told, else kLeaveIdle.
 * A pass of run reads the board through lookAtLanes when its stamp has changed, collects what is
 * new with dueOn, and hands that to wake, which marks it on the board and lets deliver choose
 * between standard error and the messaging channel. Small files in the wake folder carry state
 * from one hook process to the next: the owner's token, the count of wakes in a row, and the last
 * update and check told. The owner file has to be written before the loop, since a pass first
 * checks that it still holds this watch's token.
 */
#include "cli/wake_watch.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "claude/messaging_channel.h"
#include "core/base/ids.h"
#include "core/base/time_format.h"
#include "core/board/board_text.h"
#include "core/store/shared_file_replace.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/random.h"
#include "util/file_path.h"
#include "util/text.h"

namespace marrowgate::cli {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kTopic = "wake";
constexpr std::chrono::minutes kVouchWhenQuietFor{10};
constexpr std::chrono::seconds kVouchAgainAfter{60};

// The random part keeps a process id that the system hands out again from matching an owner file
// left by an earlier process. Process 4312 with the random number 77 gives "4312-77".
std::string makeToken() {
  std::uint32_t random = 0;
  platform::secureRandomBytes(reinterpret_cast<unsigned char*>(&random), sizeof random);
  return fmt::format("{}-{}", platform::processId(), random);
}

// A file that cannot be read gives an empty text, which callers take as nothing told yet or no
// wakes counted.
std::string readTrimmed(const std::string& path) {
  std::string text;
  if (platform::readWholeFile(path, text)) return {};
  return std::string(util::trim(text));
}

// The path is made absolute because the agent that reads the line may work in another folder than
// this process.
std::string screenshotLine(const Screenshot& shot, const std::string& boardFile) {
  std::error_code ignored;
  std::string path = util::textOf(
      std::filesystem::absolute(util::pathOf(StoreLocation::screenshotPathOf(boardFile, shot.file)), ignored));
  std::string line = "Marrowgate: the user sent a screenshot";
  if (!shot.windowTitle.empty()) line += fmt::format(" of \"{}\"", shot.windowTitle);
  line += ": " + path;
  if (!shot.note.empty()) line += fmt::format(" (note: {})", util::collapseWhiteSpace(shot.note));
  return line;
}

}  // namespace

// What one look at the board found to tell. wake later replaces the cards with those it really
// took, so any() can turn false between the look and the telling.
struct WakeWatch::Due {
  std::vector<Card> cards;
  std::vector<Screenshot> screenshots;
  std::optional<UpdateNotice> update;
  std::vector<LiveCheckNotice> checks;

  bool any() const { return !cards.empty() || !screenshots.empty() || update || !checks.empty(); }
};

// The other members are built from setup_, since the parameter has been moved from by then; setup_
// must therefore stay declared before them in the class.
WakeWatch::WakeWatch(WakeSetup setup, Console& console)
    : setup_(std::move(setup)),
      console_(console),
      board_(setup_.location.boardFile()),
      log_(setup_.location.logFile(), {}, console.clock),
      token_(makeToken()),
      lanesReader_(setup_.sessions) {}

std::string WakeWatch::fileOf(const std::string& name) const {
  return platform::joinPath(setup_.location.wakeFolder(), name);
}

// Sorts a copy, so that the same lanes read the same in the log whatever order they were given in.
std::string WakeWatch::lanes() const {
  std::vector<std::string> sorted = setup_.sessions;
  std::sort(sorted.begin(), sorted.end());
  return fmt::format("{}", fmt::join(sorted, ", "));
}

// The comparison is exact and untrimmed, as the token is written without a line end. A missing or
// unreadable file counts as not held, so removing the owner file ends the watch on its next pass.
bool WakeWatch::holdsOwnerFile() const {
  std::string owner;
  if (platform::readWholeFile(fileOf(setup_.key + ".owner"), owner)) return false;
  return owner == token_;
}

// Checks the token first, so that a watch that was replaced does not delete the file of the one
// that replaced it.
void WakeWatch::release() const {
  if (!holdsOwnerFile()) return;
  std::error_code ignored;
  std::filesystem::remove(util::pathOf(fileOf(setup_.key + ".owner")), ignored);
}

// Such a file holds one id, the last one told, so a notice with a different id counts as new.
bool WakeWatch::toldBefore(const std::string& file, const std::string& id) const {
  return readTrimmed(fileOf(file)) == id;
}

// Text that is not a number leaves the count at 0, and a negative number is raised to 0, so a
// missing or damaged file starts the row afresh.
int WakeWatch::wakesInARow() const {
  int count = 0;
  std::string text = readTrimmed(fileOf(setup_.key + ".wakes"));
  std::from_chars(text.data(), text.data() + text.size(), count);
  return std::max(count, 0);
}

void WakeWatch::recordWakesInARow(int count) const {
  if (std::error_code error = platform::writeFileAtomically(fileOf(setup_.key + ".wakes"), std::to_string(count))) {
    log_.warn(kTopic, fmt::format("wakes of {} not counted: {}", lanes(), error.message()));
  }
}

// When the write fails, toldBefore keeps answering no, and a later look tells the same notice
// again.
void WakeWatch::recordTold(const std::string& file, const std::string& id) const {
  if (std::error_code error = platform::writeFileAtomically(fileOf(file), id)) {
    log_.warn(kTopic, fmt::format("{} told to {} not recorded: {}", id, lanes(), error.message()));
  }
}

bool WakeWatch::watches(std::string_view session) const {
  return std::find(setup_.sessions.begin(), setup_.sessions.end(), session) != setup_.sessions.end();
}

// Collects without marking anything. Cards and screenshots carry their own marks on the board;
// updates and checks are remembered in the wake folder instead. An update is remembered under this
// watch's key, a check under its lane, so two watches with different keys that share a lane both
// tell the update but share the record of the check.
WakeWatch::Due WakeWatch::dueOn(const Board& board) const {
  Due due;
  for (const Card& card : board.cards) {
    if (watches(card.from) && card.unread) due.cards.push_back(card);
  }
  for (const Screenshot& shot : board.screenshots) {
    if (watches(shot.session) && !shot.delivered) due.screenshots.push_back(shot);
  }
  DateTime now = console_.clock();
  if (auto update = board.updateInForce(now); update && !toldBefore(setup_.key + ".update", update->id)) {
    due.update = update;
  }
  for (const std::string& session : setup_.sessions) {
    auto notice = board.liveCheckNotice(session);
    if (notice && !toldBefore(slug(session) + ".live", notice->check.id)) due.checks.push_back(*notice);
  }
  return due;
}

// Gives the board kept from the last read while the file's stamp is still the one of that read.
// The kept board is dropped before reading, so a failed read cannot leave an old one to be
// returned later. A board file that does not exist counts as an empty board, which is not kept.
Result<SharedBoard> WakeWatch::lookAtLanes(const std::optional<platform::FileStamp>& now) {
  if (lanesBoard_ && lanesStamp_ && now == lanesStamp_) return lanesBoard_;
  lanesBoard_.reset();
  platform::FileStamp stamp;
  auto text = board_.store().read(stamp, lanesReader_.spareText());
  if (!text) return text.failure();
  if (!text.value()) return std::make_shared<const Board>();
  auto lanes = lanesReader_.read(*std::move(text).value(), board_.store().path());
  if (!lanes) return lanes.failure();
  lanesStamp_ = stamp;
  lanesBoard_ = std::move(lanes).value();
  return lanesBoard_;
}

// Returns the process's exit code. When the first read fails it ends before the owner file is
// touched, so a watch already holding the same key goes on.
asio::awaitable<int> WakeWatch::run() {
  Result<SharedBoard> first = lookAtLanes(board_.store().stamp());
  if (!first) co_return kLeaveIdle;
  auto open = std::count_if((*first)->cards.begin(), (*first)->cards.end(),
                            [&](const Card& card) { return watches(card.from) && waitsOnUser(card); });
  platform::createFolders(setup_.location.wakeFolder());
  // Takes the key over: an earlier watch with the same key finds a foreign token on its next pass
  // and leaves.
  platform::writeFileAtomically(fileOf(setup_.key + ".owner"), token_);
  if (!setup_.afterWake) {
    // A turn that no wake began: the user typed (which brought any held
    // wake along) or a message came.
    recordWakesInARow(0);
    co_await showWakesHeld(false);
  }
  log_.info(kTopic, fmt::format("watching {} card(s) and screenshots of {}", open, lanes()));

  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer pause(executor);
  bool stopped = false;
  asio::signal_set signals(executor);
  for (int number : platform::stopSignals()) signals.add(number);
  // Cancelling the signals runs this handler with an error, and it then returns before it touches
  // the locals it refers to, which may be gone by that time. The flag is needed besides the
  // cancelled timer because a signal can arrive while the loop is busy elsewhere and no pause is
  // pending.
  signals.async_wait([&](boost::system::error_code failed, int) {
    if (failed) return;
    stopped = true;
    pause.cancel();
  });

  std::optional<platform::FileStamp> lastStamp;
  bool firstPass = true;
  while (!stopped && console_.clock() < setup_.deadline) {
    if (!holdsOwnerFile()) {
      signals.cancel();
      co_return kLeaveIdle;  // a newer hook took over; its file stays
    }
    // A wait of zero milliseconds asks whether the process has ended without holding up the pass.
    if (setup_.agentProcess && platform::waitForExit(*setup_.agentProcess, std::chrono::milliseconds(0))) {
      log_.info(kTopic, fmt::format("the agent watching {} has ended", lanes()));
      break;
    }
    // Taken before the board is read, so a change made during the read gives a different stamp on
    // the next pass and is looked at then.
    auto stamp = board_.store().stamp();
    // The first pass looks whatever the stamp is, so that acts already waiting when the hook
    // starts are told at once.
    if (firstPass || stamp != lastStamp) {
      firstPass = false;
      if (Result<SharedBoard> read = lookAtLanes(stamp)) {
        Due due = dueOn(**read);
        if (due.any()) {
          // No value means the acts were taken elsewhere in the meantime, and the watch goes on.
          if (auto told = co_await wake(due)) {
            signals.cancel();
            co_return *told;
          }
        }
        lastBoard_ = *read;
      }
      lastStamp = stamp;
    }
    if (setup_.onePass) break;
    if (setup_.agentProcess && lastBoard_) co_await vouch();

    // The pause is cut to the time left: with an interval of 5 seconds and 2 seconds to the
    // deadline it lasts 2. A deadline passed during the work above gives a negative time, and the
    // timer then expires at once.
    auto left = setup_.deadline.instant - console_.clock().instant;
    pause.expires_after(std::min<std::chrono::steady_clock::duration>(setup_.pollInterval, left));
    boost::system::error_code ignored;
    // The error goes into a variable, so a pause cancelled by a stop signal returns normally and
    // the loop's condition ends the watch instead of an exception.
    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
  signals.cancel();
  release();
  co_return kLeaveIdle;
}

// Gives the exit code once the acts are told or left for later, or no value when nothing remains
// to tell. The board is marked before anything is written out.
asio::awaitable<std::optional<int>> WakeWatch::wake(Due due) {
  DateTime now = console_.clock();
  // Read once and passed on to deliver, so that both judge the limit by the same count.
  const int woken = wakesInARow();
  if (woken >= kWakesInARow && setup_.onePass) {
    // Claude Code would drop this wake and end the run: the acts stay unread
    // for the agent's next call, which tells them.
    log_.info(kTopic, fmt::format("leaving {} for the agent's next call: {} wakes in a row", lanes(), woken));
    release();
    co_return kLeaveIdle;
  }
  // Each act is told once, to whoever takes its unread mark first: the
  // unread cards of the watched lanes are taken and marked seen in one
  // locked update, so a call of the agent at the same time takes none of them.
  std::vector<Card> tell;
  Result<Done> taken = co_await board_.apply([&](const Board& board) -> Result<Board> {
    // Starts the list afresh, so it holds just the cards of this run of the function, should the
    // update run it again.
    tell.clear();
    Board next = board;
    for (const std::string& session : setup_.sessions) {
      std::vector<Card> unread = board.unreadCardsOf(session);
      if (unread.empty()) continue;
      tell.insert(tell.end(), unread.begin(), unread.end());
      next = next.markCardsSeen(session, now);
    }
    if (tell.empty()) return Failure::conflict("nothing unread");
    return next;
  });
  // A conflict here is the answer for no unread cards, with the list left empty; it is an expected
  // outcome and not logged.
  if (!taken && taken.failure().kind != FailureKind::conflict) {
    log_.warn(kTopic, fmt::format("cards not marked seen: {}", taken.failure().message));
    tell = due.cards;  // told all the same; the agent's next call may tell them again
  }
  due.cards = std::move(tell);
  if (!due.any()) co_return std::nullopt;  // taken by the agent's own call meanwhile

  // One update per screenshot, so a failure to mark one does not keep the others from being
  // marked. A screenshot that could not be marked is still told.
  for (const Screenshot& shot : due.screenshots) {
    Result<Done> delivered = co_await board_.apply([&](const Board& board) -> Result<Board> {
      auto marked = board.markScreenshotDelivered(shot.id, now);
      if (!marked) return marked.failure();
      return std::move(marked.value().first);
    });
    if (!delivered) log_.warn(kTopic, fmt::format("{} not marked delivered: {}", shot.id, delivered.failure().message));
  }

  std::vector<std::string> lines;
  for (const Card& card : due.cards) lines.push_back(card.userActLine());
  for (const Screenshot& shot : due.screenshots) lines.push_back(screenshotLine(shot, setup_.location.boardFile()));
  std::string told =
      fmt::format("{}: {} card(s) acted on, {} screenshot(s)", lanes(), due.cards.size(), due.screenshots.size());
  if (due.update) {
    recordTold(setup_.key + ".update", due.update->id);
    lines.push_back(fmt::format("Marrowgate: {} Reconnect then: call any Marrowgate tool after that time.",
                                due.update->describe(now)));
    told += fmt::format(", update {}", due.update->id);
  }
  for (const LiveCheckNotice& notice : due.checks) {
    recordTold(slug(notice.session) + ".live", notice.check.id);
    lines.push_back(notice.message());
    told += fmt::format(", check {}", notice.check.id);
  }
  Delivery delivered = deliver(lines, woken);
  log_.info(kTopic, fmt::format("{} {}", delivered.code == kWakeAgent ? "waking" : "messaging", told));
  if (delivered.held) co_await showWakesHeld(true);
  release();
  co_return delivered.code;
}

// Sets or clears the held mark of the watched lanes. The comparison asks whether a time is
// present, not which one, so when all lanes already show a hold, its time is not renewed.
asio::awaitable<void> WakeWatch::showWakesHeld(bool held) {
  auto differs = [&](const Board& board) {
    return std::any_of(setup_.sessions.begin(), setup_.sessions.end(), [&](const std::string& id) {
      const Session* session = board.session(id);
      return session != nullptr && session->wakesHeldSince.has_value() != held;
    });
  };
  // Looked at first without the lock: most stops have nothing to change.
  if (Result<SharedBoard> now = lookAtLanes(board_.store().stamp()); now && !differs(**now)) co_return;
  Result<Done> shown = co_await board_.apply([&](const Board& board) -> Result<Board> {
    // Asked again under the lock, because the board may have changed since the look above.
    if (!differs(board)) return Failure::conflict("already shown");
    return board.holdWakes(setup_.sessions, held ? std::optional(console_.clock()) : std::nullopt);
  });
  if (!shown && shown.failure().kind != FailureKind::conflict) {
    log_.warn(kTopic, fmt::format("held wakes of {} not shown: {}", lanes(), shown.failure().message));
  }
}

// Below the limit the lines go to standard error and the exit code wakes the agent. From the limit
// on, the messaging channel is tried first, and a delivered message leaves both the exit code idle
// and the count as it was. Were the limit 3, counts 0, 1 and 2 would wake directly, and 3 would
// try the channel, then fall back to a wake reported as held.
WakeWatch::Delivery WakeWatch::deliver(const std::vector<std::string>& lines, int woken) {
  if (woken >= kWakesInARow && setup_.channel) {
    std::string text = fmt::format("{}", fmt::join(lines, "\n"));
    Result<claude::MessageSending> sent = claude::sendUserMessage(*setup_.channel, text);
    if (sent && sent->delivery == claude::MessageDelivery::delivered) return {kLeaveIdle};
    std::string why = !sent                                              ? sent.failure().message
                      : sent->delivery == claude::MessageDelivery::ended ? "the session has ended"
                      : sent->delivery == claude::MessageDelivery::busy  ? "the session is busy"
                                                                         : sent->reason;
    log_.warn(kTopic, fmt::format("the messaging channel of {} did not take the message: {}", lanes(), why));
  }
  if (woken >= kWakesInARow) {
    log_.warn(kTopic, fmt::format("{} wakes of {} in a row: Claude Code holds this one until the user types in the "
                                  "session's terminal",
                                  woken + 1, lanes()));
  }
  // Kept in a file because a wake ends this process; the next hook that no wake began sets it back
  // to 0.
  recordWakesInARow(woken + 1);
  for (const std::string& line : lines) console_.err->writeln(line);
  return {kWakeAgent, woken >= kWakesInARow};
}

// Vouches on the board for watched lanes that have gone quiet while the agent's process still
// runs. Candidates come from the last board read, without the lock, so lastBoard_ must be set
// before the call. Most of the conditions are then checked again inside the locked update.
asio::awaitable<void> WakeWatch::vouch() {
  DateTime now = console_.clock();
  // A session looks stale once it has been quiet for ten minutes.
  auto looksStale = [&](const Board& board, const std::string& id) {
    // A lane that is unknown, has left or has an unreadable time is not vouched for. One last seen
    // at 12:00:00 turns stale at 12:10:00 exactly, not at 12:09:59.
    const Session* session = board.session(id);
    if (session == nullptr || session->hasLeft) return false;
    auto seen = tryParseTime(session->seen);
    return seen && now.instant - seen->instant >= kVouchWhenQuietFor;
  };
  auto vouchedLately = [&](const std::string& id) {
    auto last = vouchedAt_.find(id);
    return last != vouchedAt_.end() && now.instant - last->second.instant < kVouchAgainAfter;
  };
  std::vector<std::string> candidates;
  for (const std::string& id : setup_.sessions) {
    if (looksStale(**lastBoard_, id) && !vouchedLately(id)) candidates.push_back(id);
  }
  if (candidates.empty()) co_return;
  // Noted before the attempt, so a failed update also waits out the minute instead of being tried
  // again at the next poll.
  for (const std::string& id : candidates) vouchedAt_[id] = now;

  std::vector<std::string> vouched;
  Result<Done> done = co_await board_.apply([&](const Board& board) -> Result<Board> {
    vouched.clear();
    Board next = board;
    for (const std::string& id : candidates) {
      // The session may have been seen since the last read, and then needs no vouching.
      if (!looksStale(next, id)) continue;
      // A lane that cannot be vouched for is passed over, and the changes for the others are kept.
      if (auto changed = next.vouchFor(id, now)) {
        next = std::move(changed.value());
        vouched.push_back(id);
      }
    }
    return next;
  });
  if (!done) {
    log_.warn(kTopic, fmt::format("not vouched for {}: {}", lanes(), done.failure().message));
    co_return;
  }
  if (!vouched.empty()) {
    log_.info(kTopic, fmt::format("vouched for {}", fmt::join(vouched, ", ")));
  }
}

}  // namespace marrowgate::cli
