// Which lanes an agent (a Claude Code session, by its own id) owns: small
// files under {home}/wake/agents/{agent}/, written without the store lock.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/date_time.h"

namespace marrowgate {

inline constexpr std::size_t kMaxAgentLanes = 64;

bool isSafeAgentId(std::string_view agent);
bool isPlausibleSessionId(std::string_view session);

// True when the link was written; false when refused or on any error.
bool linkAgentLane(const std::string& home, std::string_view agent, std::string_view session);
void unlinkAgentLane(const std::string& home, std::string_view agent, std::string_view session);
// The agent's session ids in listing order, at most 64.
std::vector<std::string> lanesOfAgent(const std::string& home, std::string_view agent);
// Removes agents whose every link is more than 30 days old.
void sweepAgentLinks(const std::string& home, const DateTime& now);

}  // namespace marrowgate
