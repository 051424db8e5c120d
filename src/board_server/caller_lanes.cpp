#include "board_server/caller_lanes.h"

#include <algorithm>
#include <map>
#include <memory>

#include "claude/agent_lanes.h"
#include "claude/session_registration.h"

namespace marrowgate::board_server {

namespace {

// The agent each caller's socket was found to belong to. A socket stays
// with the process that opened it; /clear gives the same process a new
// session id, so an entry holds the claude process and the registration is
// read again.
class CallerAgents {
 public:
  explicit CallerAgents(StoreLocation location) : location_(std::move(location)) {}

  void tie(std::uint64_t socket, const std::string& session, bool tied) {
    auto registrations = claude::readSessionRegistrations(location_.sessionsFolder());
    auto holder = holderOf(socket, registrations);
    if (!holder) return;
    std::string agent = holder->sessionId.empty() ? holder->name : holder->sessionId;
    if (!tied) {
      unlinkAgentLane(location_.home(), agent, session);
      return;
    }
    auto lanes = lanesOfAgent(location_.home(), agent);
    if (std::find(lanes.begin(), lanes.end(), session) == lanes.end()) linkAgentLane(location_.home(), agent, session);
  }

 private:
  // The newest registration of the process known to hold the socket, else
  // of the one found to hold it now.
  std::optional<claude::SessionRegistration> holderOf(std::uint64_t socket,
                                                      const std::vector<claude::SessionRegistration>& registrations) {
    if (auto known = processes_.find(socket); known != processes_.end()) {
      if (auto newest = claude::newestOfProcess(registrations, known->second)) return newest;
    }
    auto found = claude::sessionHoldingSocket(registrations, socket);
    if (found) {
      constexpr std::size_t kSocketsKept = 256;
      if (processes_.size() >= kSocketsKept) processes_.clear();
      processes_[socket] = found->claudePid;
    }
    return found;
  }

  StoreLocation location_;
  std::map<std::uint64_t, int> processes_;
};

}  // namespace

CallerLaneTie callerLaneTieFor(const StoreLocation& location) {
  auto agents = std::make_shared<CallerAgents>(location);
  return [agents](std::uint64_t socket, const std::string& session, bool tied) { agents->tie(socket, session, tied); };
}

}  // namespace marrowgate::board_server
