// Each MCP tool, made by a function of its own (in mcp_card_tools,
// mcp_work_tools and mcp_session_tools), and what their readers share.
#pragma once

#include <optional>
#include <string>

#include "core/base/result.h"
#include "server/call_arguments.h"
#include "server/mcp_tools.h"
#include "service/arguments.h"

namespace marrowgate {

// The session a call names under "session", when it is given and not empty.
Result<std::optional<std::string>> namedSession(const Arguments& args);

McpTool registerTool();
McpTool addCardTool();
McpTool listCardsTool();
McpTool getCardTool();
McpTool waitForCardTool();
McpTool removeCardTool();
McpTool startWorkTool();
McpTool updateWorkTool();
McpTool queueWorkTool();
McpTool beginWorkTool();
McpTool requeueWorkTool();
McpTool finishWorkTool();
McpTool listWorkTool();
McpTool estimateWorkTool();
McpTool listScreenshotsTool();
McpTool markScreenshotDeliveredTool();
McpTool confirmLiveTool();
McpTool goodbyeTool();
McpTool getGuideTool();

}  // namespace marrowgate
