#include "cli/wake_watch.h"

#include <algorithm>
#include <csignal>
#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/base/ids.h"
#include "core/base/time_format.h"
#include "core/store/atomic_file.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/random.h"
#include "util/text.h"

namespace marrowgate::cli {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kTopic = "wake";
constexpr std::chrono::minutes kVouchWhenQuietFor{10};
constexpr std::chrono::seconds kVouchAgainAfter{60};

std::string makeToken() {
  std::uint32_t random = 0;
  platform::secureRandomBytes(reinterpret_cast<unsigned char*>(&random), sizeof random);
  return fmt::format("{}-{}", platform::processId(), random);
}

std::string readTrimmed(const std::string& path) {
  std::string text;
  if (platform::readWholeFile(path, text)) return {};
  return std::string(util::trim(text));
}

std::string screenshotLine(const Screenshot& shot, const std::string& boardFile) {
  std::error_code ignored;
  std::string path = std::filesystem::absolute(StoreLocation::screenshotPathOf(boardFile, shot.file), ignored).string();
  std::string line = "Marrowgate: the user sent a screenshot";
  if (!shot.windowTitle.empty()) line += fmt::format(" of \"{}\"", shot.windowTitle);
  line += ": " + path;
  if (!shot.note.empty()) line += fmt::format(" (note: {})", util::collapseWhiteSpace(shot.note));
  return line;
}

// One act of the user on a card: the card, what was done and when.
std::string actOf(const Card& card) {
  std::string when;
  switch (card.status) {
    case CardStatus::open: break;
    case CardStatus::answered: when = card.answer ? card.answer->at : ""; break;
    case CardStatus::started:
      when = fmt::format("{}x{}", card.started.empty() ? "" : card.started.back(), card.started.size());
      break;
    case CardStatus::finished: when = card.finishedAt.value_or(""); break;
    case CardStatus::dismissed: when = card.dismissedAt.value_or(""); break;
  }
  return fmt::format("{} {} {}", card.id, nameOf(card.status), when);
}

// The told acts kept per agent: enough for every card a lane keeps.
constexpr std::size_t kToldActsKept = 500;

}  // namespace

struct WakeWatch::Due {
  std::vector<Card> cards;
  std::vector<Screenshot> screenshots;
  std::optional<UpdateNotice> update;
  std::vector<LiveCheckNotice> checks;

  bool any() const { return !cards.empty() || !screenshots.empty() || update || !checks.empty(); }
};

WakeWatch::WakeWatch(WakeSetup setup, Console& console)
    : setup_(std::move(setup)),
      console_(console),
      board_(setup_.location.boardFile()),
      log_(setup_.location.logFile(), {}, console.clock),
      token_(makeToken()) {}

std::string WakeWatch::fileOf(const std::string& name) const {
  return platform::joinPath(setup_.location.wakeFolder(), name);
}

std::string WakeWatch::lanes() const {
  std::vector<std::string> sorted = setup_.sessions;
  std::sort(sorted.begin(), sorted.end());
  return fmt::format("{}", fmt::join(sorted, ", "));
}

bool WakeWatch::holdsOwnerFile() const {
  std::string owner;
  if (platform::readWholeFile(fileOf(setup_.key + ".owner"), owner)) return false;
  return owner == token_;
}

void WakeWatch::release() const {
  if (!holdsOwnerFile()) return;
  std::error_code ignored;
  std::filesystem::remove(fileOf(setup_.key + ".owner"), ignored);
}

bool WakeWatch::toldBefore(const std::string& file, const std::string& id) const {
  return readTrimmed(fileOf(file)) == id;
}

std::vector<std::string> WakeWatch::toldActLines() const {
  std::string text;
  std::vector<std::string> lines;
  if (platform::readWholeFile(fileOf(setup_.key + ".told"), text)) return lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = std::min(text.find('\n', at), text.size());
    if (end > at) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

void WakeWatch::recordToldActs(const std::vector<Card>& cards) const {
  std::vector<std::string> lines = toldActLines();
  for (const Card& card : cards) {
    std::string act = actOf(card);
    if (std::find(lines.begin(), lines.end(), act) == lines.end()) lines.push_back(std::move(act));
  }
  if (lines.size() > kToldActsKept) lines.erase(lines.begin(), lines.end() - kToldActsKept);
  std::string kept;
  for (const auto& line : lines) kept += line + "\n";
  if (std::error_code error = replaceFileNow(fileOf(setup_.key + ".told"), kept)) {
    log_.warn(kTopic, fmt::format("acts told to {} not recorded: {}", lanes(), error.message()));
  }
}

void WakeWatch::recordTold(const std::string& file, const std::string& id) const {
  if (std::error_code error = platform::writeFileDurably(fileOf(file), id)) {
    log_.warn(kTopic, fmt::format("{} told to {} not recorded: {}", id, lanes(), error.message()));
  }
}

bool WakeWatch::watches(std::string_view session) const {
  return std::find(setup_.sessions.begin(), setup_.sessions.end(), session) != setup_.sessions.end();
}

WakeWatch::Due WakeWatch::dueOn(const Board& board) const {
  Due due;
  for (const Card& card : board.cards) {
    if (!watches(card.from)) continue;
    bool settled = openCards_.contains(card.id) && card.status != CardStatus::open;
    if ((card.unread || settled) && !toldActs_.contains(actOf(card))) due.cards.push_back(card);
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

asio::awaitable<int> WakeWatch::run() {
  Result<SharedBoard> first = board_.view();
  if (!first) co_return kLeaveIdle;
  for (const Card& card : (*first)->cards) {
    if (watches(card.from) && card.status == CardStatus::open && waitsOnUser(card.kind)) openCards_.insert(card.id);
  }
  platform::createFolders(setup_.location.wakeFolder());
  platform::writeFileDurably(fileOf(setup_.key + ".owner"), token_);
  for (auto& act : toldActLines()) toldActs_.insert(std::move(act));
  log_.info(kTopic, fmt::format("watching {} card(s) and screenshots of {}", openCards_.size(), lanes()));

  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer pause(executor);
  bool stopped = false;
  asio::signal_set signals(executor, SIGTERM, SIGINT, SIGHUP);
  signals.async_wait([&](boost::system::error_code failed, int) {
    if (failed) return;
    stopped = true;
    pause.cancel();
  });

  std::optional<std::filesystem::file_time_type> lastStamp;
  bool firstPass = true;
  while (!stopped && console_.clock() < setup_.deadline) {
    if (!holdsOwnerFile()) {
      signals.cancel();
      co_return kLeaveIdle;  // a newer hook took over; its file stays
    }
    if (setup_.agentProcess && platform::waitForExit(*setup_.agentProcess, std::chrono::milliseconds(0))) {
      log_.info(kTopic, fmt::format("the agent watching {} has ended", lanes()));
      break;
    }
    auto stamp = board_.store().modified();
    if (firstPass || stamp != lastStamp) {
      firstPass = false;
      if (Result<SharedBoard> read = board_.view()) {
        Due due = dueOn(**read);
        if (due.any()) {
          signals.cancel();
          co_return co_await wake(**read, due);
        }
        std::erase_if(openCards_, [&](const std::string& id) { return !(*read)->card(id).ok(); });
        lastBoard_ = *read;
      }
      lastStamp = stamp;
    }
    if (setup_.onePass) break;
    if (setup_.agentProcess && lastBoard_) co_await vouch();

    auto left = setup_.deadline.instant - console_.clock().instant;
    pause.expires_after(std::min<std::chrono::steady_clock::duration>(setup_.pollInterval, left));
    boost::system::error_code ignored;
    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
  signals.cancel();
  release();
  co_return kLeaveIdle;
}

asio::awaitable<int> WakeWatch::wake(const Board& current, const Due& due) {
  DateTime now = console_.clock();
  // Told with the new acts: every card of the watched lanes still unread,
  // also those told before, since Claude Code may not have acted on an
  // earlier wake. The unread marks stay for the agent's next call to clear.
  std::vector<Card> tell;
  for (const Card& card : current.cards) {
    bool isDue = std::any_of(due.cards.begin(), due.cards.end(), [&](const Card& c) { return c.id == card.id; });
    if (isDue || (watches(card.from) && card.unread)) tell.push_back(card);
  }
  recordToldActs(tell);
  for (const Screenshot& shot : due.screenshots) {
    Result<Done> delivered = co_await board_.apply([&](const Board& board) -> Result<Board> {
      auto marked = board.markScreenshotDelivered(shot.id, now);
      if (!marked) return marked.failure();
      return std::move(marked.value().first);
    });
    if (!delivered) log_.warn(kTopic, fmt::format("{} not marked delivered: {}", shot.id, delivered.failure().message));
  }

  for (const Card& card : tell) console_.err->writeln(card.userActLine());
  for (const Screenshot& shot : due.screenshots) {
    console_.err->writeln(screenshotLine(shot, setup_.location.boardFile()));
  }
  std::string told =
      fmt::format("waking {}: {} card(s) acted on, {} screenshot(s)", lanes(), tell.size(), due.screenshots.size());
  if (due.update) {
    recordTold(setup_.key + ".update", due.update->id);
    console_.err->writeln(fmt::format("Marrowgate: {} Reconnect then: call any Marrowgate tool after that time.",
                                      due.update->describe(now)));
    told += fmt::format(", update {}", due.update->id);
  }
  for (const LiveCheckNotice& notice : due.checks) {
    recordTold(slug(notice.session) + ".live", notice.check.id);
    console_.err->writeln(notice.message());
    told += fmt::format(", check {}", notice.check.id);
  }
  log_.info(kTopic, told);
  release();
  co_return kWakeAgent;
}

asio::awaitable<void> WakeWatch::vouch() {
  DateTime now = console_.clock();
  // A session looks stale once it has been quiet for ten minutes.
  auto looksStale = [&](const Board& board, const std::string& id) {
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
  for (const std::string& id : candidates) vouchedAt_[id] = now;

  std::vector<std::string> vouched;
  Result<Done> done = co_await board_.apply([&](const Board& board) -> Result<Board> {
    vouched.clear();
    Board next = board;
    for (const std::string& id : candidates) {
      if (!looksStale(next, id)) continue;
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
