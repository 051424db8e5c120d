// orrin_register: records how to reach a Claude Code session's messaging
// channel, for the desktop app. Never fails the hook: exit 0, one line.
// Besides the socket and token it keeps Claude Code's session id from the
// hook input (which ties the session to the lanes its agent owns) and the
// claude process id (which tells when the session has ended), and clears
// the registrations of sessions that ended or that this one supersedes.
//
// Claude Code runs the same command at the session's other events, told by
// the input's hook_event_name: a Notification (a permission prompt, the
// session idle for its input) puts what Claude Code says on the lanes the
// session's agent owns; a prompt, a tool's end, a stop or the session's end
// takes it off again. Those write nothing to their output: Claude Code hands
// what some hooks write to the model.
#include <filesystem>

#include <fmt/format.h>
#include <boost/core/demangle.hpp>

#include "claude/agent_lanes.h"
#include "claude/session_registration.h"
#include "cli/entry_routines.h"
#include "core/base/time_format.h"
#include "core/store/board_file.h"
#include "core/store/shared_file_replace.h"
#include "core/store/store_location.h"
#include "core/store/store_privacy.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "util/file_path.h"
#include "util/json_parse.h"
#include "util/json_write.h"
#include "util/text.h"

namespace marrowgate::cli {

namespace asio = boost::asio;

namespace {

bool isRegisterName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
  });
}

// The hook input, when it is a JSON object.
std::optional<boost::json::object> hookInput(const Console& console) {
  std::optional<std::string> input = console.readInput ? console.readInput() : std::nullopt;
  if (!input || util::trim(*input).empty()) return std::nullopt;
  util::JsonParseResult parsed = util::parseJson(*input);
  if (!parsed.ok() || !parsed.value.is_object()) return std::nullopt;
  return std::move(parsed.value.as_object());
}

// A text member of the hook input.
std::optional<std::string> inputText(const std::optional<boost::json::object>& input, std::string_view key) {
  const boost::json::value* value = input ? input->if_contains(key) : nullptr;
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::string(value->as_string());
}

std::string workingFolder(const std::optional<boost::json::object>& input, const Console& console) {
  if (auto folder = inputText(input, "cwd")) return *folder;
  if (auto project = platform::nonEmptyVariable(console.environment, "CLAUDE_PROJECT_DIR")) return *project;
  std::error_code error;
  return util::textOf(std::filesystem::current_path(error));
}

std::string registerSession(const std::vector<std::string>& arguments, Console& console,
                            const std::optional<boost::json::object>& input) {
  auto flag = std::find(arguments.begin(), arguments.end(), "--name");
  if (flag == arguments.end() || flag + 1 == arguments.end()) return "not registered: --name NAME is needed";
  const std::string& name = *(flag + 1);
  if (!isRegisterName(name)) return "not registered: a name is letters, digits, '.', '_' and '-'";

  auto socket = platform::nonEmptyVariable(console.environment, "CLAUDE_CODE_MESSAGING_SOCKET");
  auto token = platform::nonEmptyVariable(console.environment, "CLAUDE_CODE_MESSAGING_TOKEN");
  if (!socket || !token) {
    return fmt::format("not registered {}: no messaging variables in this hook's environment", name);
  }
  std::string record;
  util::JsonTextWriter writer(record, 0);
  writer.beginObject();
  writer.field("socket", *socket);
  writer.field("token", *token);
  writer.field("cwd", workingFolder(input, console));
  writer.field("name", name);
  writer.field("at", formatIsoLocal(console.clock()));
  if (auto session = inputText(input, "session_id")) writer.field("session_id", *session);
  if (auto claude = platform::nonEmptyVariable(console.environment, "CLAUDE_PID")) writer.field("claude_pid", *claude);
  writer.endObject();

  const StoreLocation location = StoreLocation::resolve(console.environment);
  if (auto shared = refuseSharedStore(location); !shared) return "not registered: " + shared.failure().message;
  std::string folder = location.sessionsFolder();
  std::string path = platform::joinPath(folder, name + ".json");
  if (std::error_code error = platform::writeFileAtomically(path, record)) {
    return fmt::format("not registered {}: {}", name, error.message());
  }
  claude::pruneSessionRegistrations(folder, name, *socket);
  return fmt::format("registered {}", name);
}

// The events after which the session no longer waits in its terminal.
bool movesOn(std::string_view event) {
  return event == "UserPromptSubmit" || event == "PostToolUse" || event == "Stop" || event == "SessionEnd";
}

asio::awaitable<void> showTerminalWait(const std::optional<boost::json::object>& input, std::string_view event,
                                       Console& console) {
  auto agent = inputText(input, "session_id");
  if (!agent || !isSafeAgentId(*agent)) co_return;
  std::optional<std::string> what;
  if (event == "Notification") {
    // As the board keeps it, so that a repeated report changes nothing.
    what = terminalWaitText(inputText(input, "message").value_or("Claude Code waits for you"));
    if (what->empty()) what = "Claude Code waits for you";
  } else if (!movesOn(event)) {
    co_return;
  }
  const StoreLocation location = StoreLocation::resolve(console.environment);
  std::vector<std::string> lanes = lanesOfAgent(location.home(), *agent);
  if (lanes.empty() || !refuseSharedStore(location)) co_return;
  BoardFile board(location.boardFile());
  auto differs = [&](const Board& now) {
    return std::any_of(lanes.begin(), lanes.end(), [&](const std::string& id) {
      const Session* session = now.session(id);
      return session != nullptr && session->waitsInTerminal != what;
    });
  };
  // Looked at first without the lock: most tools end with nothing to take off.
  if (Result<SharedBoard> now = board.view(); now && !differs(**now)) co_return;
  const DateTime at = console.clock();
  // Not shown is no failure of the session's hook: the next event shows it.
  Result<Done> shown = co_await board.apply([&](const Board& now) -> Result<Board> {
    if (!differs(now)) return Failure::conflict("already shown");
    return now.waitInTerminal(lanes, what, at);
  });
  static_cast<void>(shown);
}

}  // namespace

asio::awaitable<int> runOrrinRegister(std::vector<std::string> arguments, Console& console) {
  std::optional<boost::json::object> input = hookInput(console);
  const std::string event = inputText(input, "hook_event_name").value_or("SessionStart");
  if (event != "SessionStart") {
    try {
      co_await showTerminalWait(input, event, console);
    } catch (const std::exception&) {
      // A hook of every event never fails the session.
    }
    co_return 0;
  }
  std::string line;
  try {
    line = registerSession(arguments, console, input);
  } catch (const std::exception& error) {
    line = fmt::format("not registered: {}", boost::core::demangle(typeid(error).name()));
  }
  console.out->writeln(line);
  co_return 0;
}

}  // namespace marrowgate::cli
