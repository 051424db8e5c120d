/*
 * Joins the session registrations with each agent's lane links into one chosen session per lane,
 * then either lists the result or sends a text to one lane's session. Both entry points rebuild
 * that map from the files at each call, so they share no state in memory. Sending turns the
 * delivery into an outcome and a sentence for the user.
 */
#include "board_server/lane_channels.h"

#include <filesystem>
#include <map>

#include <fmt/format.h>

#include "claude/agent_lanes.h"
#include "claude/messaging_channel.h"
#include "claude/session_registration.h"
#include "util/file_path.h"

namespace marrowgate::board_server {

namespace {

// The ended flag is what the registration said while the map was built. A session can still end
// after that, so sending looks at the delivery as well.
struct Reach {
  claude::SessionRegistration registration;
  bool ended = false;
};

// The session registered for each lane: one that runs before one that
// ended, the later registration before the earlier.
std::map<std::string, Reach> reachByLane(const StoreLocation& location) {
  std::map<std::string, Reach> byLane;
  for (claude::SessionRegistration& registration : claude::readSessionRegistrations(location.sessionsFolder())) {
    // A registration without a session id goes by its name, the same fallback that CallerAgents
    // uses when it links lanes, so both reach the same agent.
    const std::string& agent = registration.sessionId.empty() ? registration.name : registration.sessionId;
    bool ended = registration.ended();
    for (const std::string& lane : lanesOfAgent(location.home(), agent)) {
      auto kept = byLane.find(lane);
      // Say an ended session from 12:00 is kept: a running one from 11:00 replaces it, a running
      // one from 11:30 replaces that, and an ended one from 13:00 then changes nothing. At equal
      // times the first one read stays.
      bool better = kept == byLane.end() || (kept->second.ended && !ended) ||
                    (kept->second.ended == ended && kept->second.registration.at < registration.at);
      if (better) byLane.insert_or_assign(lane, Reach{registration, ended});
    }
  }
  return byLane;
}

}  // namespace

std::vector<LaneChannel> laneChannelsOf(const StoreLocation& location) {
  std::vector<LaneChannel> channels;
  // The map is ordered by lane, so the list comes out sorted by lane.
  for (const auto& [lane, reach] : reachByLane(location)) {
    channels.push_back(LaneChannel{lane, reach.ended, reach.registration.at});
  }
  return channels;
}

MessageReport messageLaneOf(const StoreLocation& location, const std::string& lane, const std::string& text) {
  auto byLane = reachByLane(location);
  auto found = byLane.find(lane);
  if (found == byLane.end()) {
    return {MessageOutcome::noSession,
            fmt::format("No Claude Code session of {} is registered to take messages. Run orrin connect, then "
                        "start the session again.",
                        lane)};
  }
  const claude::SessionRegistration& registration = found->second.registration;
  // Used for a session known to have ended and for one found ended while sending. An error on
  // removing its file is ignored, as the answer to the user is the same.
  auto ended = [&] {
    std::error_code ignored;
    std::filesystem::remove(util::pathOf(registration.file), ignored);
    return MessageReport{MessageOutcome::ended,
                         fmt::format("The Claude Code session of {} has ended, so the message was not sent.", lane)};
  };
  if (found->second.ended) return ended();
  Result<claude::MessageSending> sending = claude::sendUserMessage(registration, text);
  if (!sending) return {MessageOutcome::failed, sending.failure().message};
  switch (sending->delivery) {
    case claude::MessageDelivery::delivered:
      return {MessageOutcome::delivered,
              fmt::format("Sent to the Claude Code session of {}. Claude Code gives it to the agent at its next "
                          "step, as a message from another Claude session.",
                          lane)};
    case claude::MessageDelivery::ended: return ended();
    case claude::MessageDelivery::busy:
      return {MessageOutcome::busy,
              fmt::format("The Claude Code session of {} is busy and did not take the message, so nothing was "
                          "sent. Try again in a moment.",
                          lane)};
    case claude::MessageDelivery::refused: break;
  }
  return {MessageOutcome::refused,
          fmt::format("The messaging socket registered for {} is not one of your own Claude Code sessions' ({}), so "
                      "nothing was sent.",
                      lane, sending->reason)};
}

}  // namespace marrowgate::board_server
