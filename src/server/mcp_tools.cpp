/*
 * Gathers the tools that other functions build into one table, made on the first call and handed
 * out by reference from then on.
 */
#include "server/mcp_tools.h"

#include "server/mcp_tool_set.h"

namespace marrowgate {

Result<std::optional<std::string>> namedSession(const Arguments& args) {
  auto session = args.optionalString("session");
  if (!session) return session.failure();
  // An empty string turns into no session, so "session": "" acts just like leaving the argument
  // out.
  if (*session && session->value().empty()) return std::optional<std::string>();
  return session;
}

const std::vector<McpTool>& mcpTools() {
  static const std::vector<McpTool> tools = {
      registerTool(),    addCardTool(),      listCardsTool(),       getCardTool(),
      waitForCardTool(), removeCardTool(),   startWorkTool(),       updateWorkTool(),
      queueWorkTool(),   beginWorkTool(),    requeueWorkTool(),     finishWorkTool(),
      listWorkTool(),    estimateWorkTool(), listScreenshotsTool(), markScreenshotDeliveredTool(),
      confirmLiveTool(), goodbyeTool(),      getGuideTool(),
  };
  return tools;
}

}  // namespace marrowgate
