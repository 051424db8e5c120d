// The lanes that MCP calls act as, tied to the calling agent: the Claude
// Code session whose claude process holds the caller's end of the
// connection, known from the sessions' registrations. Its Stop hook then
// watches those lanes, and the board can write to it from them.
#pragma once

#include "core/store/store_location.h"
#include "server/mcp_endpoint.h"

namespace marrowgate::board_server {

CallerLaneTie callerLaneTieFor(const StoreLocation& location);

}  // namespace marrowgate::board_server
