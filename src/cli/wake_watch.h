// The watch of one orrin_wake run: holds until something for the agent
// comes up on its lanes, then tells it and wakes the agent.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "cli/common/console.h"
#include "core/store/board_file.h"
#include "core/store/log.h"
#include "core/store/store_location.h"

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
};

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
  boost::asio::awaitable<int> wake(const Board& current, const Due& due);
  boost::asio::awaitable<void> vouch();
  bool toldBefore(const std::string& file, const std::string& id) const;
  void recordTold(const std::string& file, const std::string& id) const;
  // The acts on cards that a hook for this agent told before: a wake that
  // Claude Code did not act on leaves the cards unread, and no later hook
  // wakes for the same act again.
  std::vector<std::string> toldActLines() const;
  void recordToldActs(const std::vector<Card>& cards) const;
  std::string fileOf(const std::string& name) const;
  std::string lanes() const;  // the watched ids sorted, joined by ", "

  WakeSetup setup_;
  Console& console_;
  BoardFile board_;
  Log log_;
  std::string token_;
  std::set<std::string> openCards_;
  std::set<std::string> toldActs_;
  std::optional<SharedBoard> lastBoard_;
  std::map<std::string, DateTime> vouchedAt_;
};

}  // namespace marrowgate::cli
