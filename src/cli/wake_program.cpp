// orrin_wake: the Stop hook of Claude Code. Holds while the agent is idle and
// wakes it (exit 2, lines on standard error) when the user acted on its
// lanes. Never exits 2 for anything else.
#include <charconv>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <CLI/App.hpp>
#include <boost/core/demangle.hpp>

#include "claude/agent_lanes.h"
#include "cli/common/arguments.h"
#include "cli/entry_routines.h"
#include "cli/wake_watch.h"
#include "core/base/ids.h"
#include "core/store/store_privacy.h"
#include "platform/child_process.h"
#include "platform/process.h"
#include "util/json_parse.h"
#include "util/text.h"

namespace marrowgate::cli {

namespace asio = boost::asio;

namespace {

constexpr std::size_t kLargestHookInput = 1048576;

std::optional<std::int64_t> positiveWholeNumber(std::string_view text) {
  std::int64_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || number <= 0) return std::nullopt;
  return number;
}

struct HookInput {
  std::optional<std::string> agent;  // its "session_id", when that is a safe id
  bool afterWake = false;            // its "stop_hook_active"
};

HookInput readHookInput(const Console& console) {
  HookInput read;
  std::optional<std::string> input = console.readInput ? console.readInput() : std::nullopt;
  if (!input || util::utf16Length(*input) > kLargestHookInput) return read;
  util::JsonParseResult parsed = util::parseJson(*input);
  if (!parsed.ok() || !parsed.value.is_object()) return read;
  const boost::json::object& object = parsed.value.as_object();
  const boost::json::value* id = object.if_contains("session_id");
  if (id != nullptr && id->is_string() && isSafeAgentId(id->as_string())) read.agent = std::string(id->as_string());
  const boost::json::value* active = object.if_contains("stop_hook_active");
  read.afterWake = active != nullptr && active->is_bool() && active->get_bool();
  return read;
}

// The session's messaging channel, which Claude Code puts in its hooks'
// environment.
std::optional<claude::SessionRegistration> messagingChannel(const Console& console) {
  auto socket = platform::nonEmptyVariable(console.environment, "CLAUDE_CODE_MESSAGING_SOCKET");
  auto token = platform::nonEmptyVariable(console.environment, "CLAUDE_CODE_MESSAGING_TOKEN");
  if (!socket || !token) return std::nullopt;
  claude::SessionRegistration channel;
  channel.socket = *socket;
  channel.token = *token;
  return channel;
}

// The agent's process from CLAUDE_PID. One that has already ended is kept
// all the same: the watch then ends on its first pass instead of holding for
// an agent that is gone.
std::optional<int> agentProcess(const Console& console) {
  auto text = platform::nonEmptyVariable(console.environment, "CLAUDE_PID");
  if (!text) return std::nullopt;
  auto pid = positiveWholeNumber(*text);
  if (!pid || *pid > INT32_MAX) return std::nullopt;
  return static_cast<int>(*pid);
}

// Claude Code's print mode (claude -p, a script, CI): it names itself so in
// the hook's environment, and waits for the hook before the run can end.
bool unattendedRun(const Console& console) {
  return platform::nonEmptyVariable(console.environment, "CLAUDE_CODE_SESSION_ATTENDED") == "0" ||
         platform::nonEmptyVariable(console.environment, "CLAUDE_CODE_ENTRYPOINT") == "sdk-cli";
}

asio::awaitable<int> wakeWhenDue(std::vector<std::string> arguments, Console& console) {
  CLI::App parser("Holds while the agent is idle; wakes it when the user acts on its cards.", "orrin_wake");
  std::vector<std::string> sessionOptions;
  std::optional<std::string> agentOption, store;
  std::string timeoutText = "86340";
  parser.add_option("--session", sessionOptions, "A Marrowgate session to watch, besides the agent's own lanes.")
      ->option_text("ID");
  parser.add_option("--agent", agentOption, "The agent's harness session id. By default, the hook input's.")
      ->option_text("ID");
  parser.add_option("--timeout", timeoutText, "Seconds to hold; keep it below the hook timeout.")
      ->option_text("SECONDS");
  addStoreOption(parser, store);
  if (auto end = parseProgramArguments(parser, arguments, console, kLeaveIdle)) co_return *end;
  auto timeout = positiveWholeNumber(timeoutText);
  if (!timeout) {
    console.err->writeln("Usage: orrin_wake [--session ID]... [--timeout SECONDS]\n" + parser.help());
    co_return kLeaveIdle;
  }

  StoreLocation location = storeLocationOf(store, console);
  if (auto shared = refuseSharedStore(location); !shared) {
    console.err->writeln(shared.failure().message);
    co_return kLeaveIdle;
  }
  HookInput input = readHookInput(console);
  std::optional<std::string> agent = agentOption ? agentOption : input.agent;
  std::vector<std::string> sessions;
  for (auto& session : sessionOptions) {
    if (!session.empty()) sessions.push_back(session);
  }
  DateTime now = console.clock();
  if (agent) {
    sweepAgentLinks(location.home(), now);
    for (auto& lane : lanesOfAgent(location.home(), *agent)) {
      if (std::find(sessions.begin(), sessions.end(), lane) == sessions.end()) sessions.push_back(lane);
    }
  }
  if (sessions.empty()) co_return kLeaveIdle;

  std::string key;
  if (agent) {
    key = *agent;
  } else {
    std::vector<std::string> sorted = sessions;
    std::sort(sorted.begin(), sorted.end());
    key = slug(fmt::format("{}", fmt::join(sorted, " ")));
  }
  // Longer than any session lasts, and short enough for the clock's range.
  std::int64_t seconds = std::min<std::int64_t>(*timeout, 100LL * 365 * 86400);
  WakeSetup setup{.sessions = std::move(sessions),
                  .key = std::move(key),
                  .location = std::move(location),
                  .deadline = DateTime{now.instant + std::chrono::seconds(seconds), now.offset},
                  .agentProcess = agentProcess(console),
                  .onePass = unattendedRun(console),
                  .afterWake = input.afterWake,
                  .channel = messagingChannel(console)};
  // The hook may watch for an hour, reading a large board at each of its
  // changes: the text and its parse go back to the system once read.
  platform::returnLargeBlocksAtOnce();
  WakeWatch watch(std::move(setup), console);
  co_return co_await watch.run();
}

}  // namespace

asio::awaitable<int> runOrrinWake(std::vector<std::string> arguments, Console& console) {
  std::string fault;
  try {
    co_return co_await wakeWhenDue(std::move(arguments), console);
  } catch (const std::exception& error) {
    fault = boost::core::demangle(typeid(error).name());
  }
  console.err->writeln(fmt::format("orrin_wake: {}", fault));
  co_return kLeaveIdle;
}

}  // namespace marrowgate::cli
