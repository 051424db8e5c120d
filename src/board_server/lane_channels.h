// The board app's way to the agents: which lanes belong to a Claude Code
// session that registered its messaging channel, and the user's words
// written to that session.
#pragma once

#include <string>
#include <vector>

#include "core/store/store_location.h"
#include "server/app_support.h"

namespace marrowgate::board_server {

// Each lane owned by a registered session's agent, with the newest session
// that still runs, else the newest that ended.
std::vector<LaneChannel> laneChannelsOf(const StoreLocation& location);

// Sends the text to the session of the lane's agent. A session found ended
// loses its registration.
MessageReport messageLaneOf(const StoreLocation& location, const std::string& lane, const std::string& text);

}  // namespace marrowgate::board_server
