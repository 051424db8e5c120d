// The watch of one orrin_wake run: holds until something for the agent
// comes up on its lanes, then tells it and wakes the agent.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "claude/session_registration.h"
#include "cli/common/console.h"
#include "core/board/lanes_reader.h"
#include "core/store/board_file.h"
#include "core/store/log.h"
#include "core/store/store_location.h"
#include "platform/files.h"

namespace marrowgate::cli {

// Exit codes of the Stop hook: 2 wakes the agent with the lines written to
// standard error; 0 leaves it idle.
inline constexpr int kWakeAgent = 2;
inline constexpr int kLeaveIdle = 0;

struct WakeSetup {
  std::vector<std::string> sessions;  // the watched session ids
  std::string key;                    // whose watch this is: the agent id, or the sessions' slug
  StoreLocation location;
  DateTime deadline;
  std::optional<int> agentProcess;
  std::chrono::milliseconds pollInterval{2000};
  // A run nobody attends (claude -p) waits for its hooks before it ends: the
  // watch then tells what is due at once and otherwise ends, never holding.
  bool onePass = false;
  // The stop this hook runs after ends a turn that a hook's wake started
  // (the hook input's stop_hook_active); any other turn began with words of
  // the user or a message, which Claude Code counts as a new start.
  bool afterWake = false;
  // The session's own messaging channel, from the hook's environment.
  std::optional<claude::SessionRegistration> channel;
};

// Claude Code starts a turn for only so many Stop hook wakes in a row: the
// ninth in print mode is dropped and the tenth in an interactive session is
// held until the user types. A hook wakes the agent this many times in a
// row; after that it writes to the session's messaging channel, whose
// message starts a turn and begins the count anew.
inline constexpr int kWakesInARow = 8;

class WakeWatch {
 public:
  WakeWatch(WakeSetup setup, Console& console);

  // Holds until something is due (kWakeAgent) or the deadline, the agent's
  // end, a newer hook or a stop signal (kLeaveIdle).
  boost::asio::awaitable<int> run();

 private:
  struct Due;

  bool watches(std::string_view session) const;
  bool holdsOwnerFile() const;
  void release() const;
  Due dueOn(const Board& board) const;
  // The board as the watched lanes see it: a board that changes often is
  // read again at each change, and most of a large one is other lanes', so
  // only its new and changed records are parsed.
  // While the file is the one read last (its stamp now, as the caller just
  // took it, is that read's), that read is handed out again, as
  // BoardFile::view does.
  Result<SharedBoard> lookAtLanes(const std::optional<platform::FileStamp>& now);
  // Tells what is due and ends the run with its code; nothing when the
  // agent's own call took every act meanwhile and nothing else is due.
  boost::asio::awaitable<std::optional<int>> wake(Due due);
  boost::asio::awaitable<void> vouch();
  bool toldBefore(const std::string& file, const std::string& id) const;
  void recordTold(const std::string& file, const std::string& id) const;
  // How many times in a row hooks for this agent woke it, since a turn that
  // did not begin with a wake.
  int wakesInARow() const;
  void recordWakesInARow(int count) const;
  // Tells the lines, by waking the agent while Claude Code takes wakes (it
  // has woken it `woken` times in a row), else through its messaging
  // channel; held when neither starts a turn now.
  struct Delivery {
    int code;
    bool held = false;
  };
  Delivery deliver(const std::vector<std::string>& lines, int woken);
  // Shows on the watched lanes whether Claude Code holds the agent's wakes.
  boost::asio::awaitable<void> showWakesHeld(bool held);
  std::string fileOf(const std::string& name) const;
  std::string lanes() const;  // the watched ids sorted, joined by ", "

  WakeSetup setup_;
  Console& console_;
  BoardFile board_;
  Log log_;
  std::string token_;
  std::optional<SharedBoard> lastBoard_;
  // What of the board the lanes' reads parse again, the last read, and the
  // stamp of the file it was read from.
  LanesReader lanesReader_;
  std::optional<platform::FileStamp> lanesStamp_;
  SharedBoard lanesBoard_;
  std::map<std::string, DateTime> vouchedAt_;
};

}  // namespace marrowgate::cli
