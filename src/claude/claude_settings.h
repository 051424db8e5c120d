// Claude Code's own settings file: where the allow rule for the board's MCP
// tools, the Stop hook that runs orrin_wake and the SessionStart hook that
// runs orrin_register (and the same command at a session's waits) stand, and adding or removing exactly those while
// every other byte of meaning stays.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>

#include "core/base/result.h"
#include "platform/environment.h"

namespace marrowgate::claude {

inline constexpr std::string_view kServerName = "marrowgate";
inline constexpr std::string_view kAllowRule = "mcp__marrowgate";
inline constexpr std::string_view kAllowRuleWildcard = "mcp__marrowgate__*";
inline constexpr std::int64_t kWakeHookTimeoutSeconds = 86400;
inline constexpr std::int64_t kRegisterHookTimeoutSeconds = 30;

enum class MarrowgateRule { allowed, asked, denied, missing };
enum class WakeHook { missing, present, unreadable };
// Where any of this system's hooks stands.
using HookState = WakeHook;

// A hook of this system: the event Claude Code runs it at, and the program
// whose name in a command marks the hook present.
struct HookKind {
  std::string_view event;
  std::string_view program;
};
inline constexpr HookKind kWakeHook{"Stop", "orrin_wake"};
inline constexpr HookKind kRegisterHook{"SessionStart", "orrin_register"};
// The same command at the events that tell when a session waits for the
// user in its terminal and when it moves on; run in the background, so that
// no tool of the session waits on them.
inline constexpr std::array<std::string_view, 4> kTerminalWaitEvents{"Notification", "UserPromptSubmit", "PostToolUse",
                                                                     "Stop"};

struct ClaudeSettings {
  std::string path;
  bool existed = false;
  boost::json::object object;  // in the file's key order

  MarrowgateRule rule() const;
  WakeHook wakeHook() const;
  HookState registerHook() const;
  HookState hookState(const HookKind& kind) const;
  // Missing unless every event of kTerminalWaitEvents runs orrin_register.
  HookState terminalWaitHooks() const;
  // A conflict when a deny or ask rule covers the server.
  std::optional<Failure> blocked() const;
};

struct AddedSettings {
  bool rule = false;
  bool hook = false;
  std::optional<std::string> backup{};
  bool registerHook = false;
  bool terminalWaitHooks = false;
};

struct RemovedSettings {
  bool rule = false;
  std::size_t hooks = 0;
  std::optional<std::string> backup{};
  std::size_t registerHooks = 0;
  std::size_t terminalWaitHooks = 0;
};

// The hook commands of an add or a remove: each given is added or removed.
struct HookCommands {
  std::optional<std::string> wake;
  std::optional<std::string> registration;
  std::optional<std::string> terminalWait;  // the registration's command, at the waits' events
};

// CLAUDE_CONFIG_DIR when set, else ".claude" in the user folder.
std::optional<std::string> claudeConfigFolder(const platform::Environment& environment);
Result<std::string> claudeSettingsFile(const platform::Environment& environment);

// The settings, read completely and understood, or a refusal that tells
// how to make the edit by hand. A missing file reads as empty.
Result<ClaudeSettings> readClaudeSettings(const std::string& path);

bool hasMarrowgateAllowRule(const ClaudeSettings& settings);
// The hook entries of the Stop groups whose command is exactly the one given.
std::size_t wakeHooksRunning(const ClaudeSettings& settings, std::string_view command);
// The same for the groups of the kind's event.
std::size_t hooksRunning(const ClaudeSettings& settings, const HookKind& kind, std::string_view command);
// The installed orrin_wake path as a shell command: single-quoted, with the
// quotes it holds escaped.
std::string wakeHookCommand(std::string_view programPath);
// The installed orrin_register path as the SessionStart hook's command: the
// session is registered under Claude Code's session id, and the program's
// line goes to the hook's error stream, because Claude Code hands what a
// SessionStart hook writes to its output to the model.
std::string registerHookCommand(std::string_view programPath);

boost::asio::awaitable<Result<AddedSettings>> addMarrowgateSettings(std::string path, bool addRule, HookCommands hooks);
boost::asio::awaitable<Result<RemovedSettings>> removeMarrowgateSettings(std::string path, bool removeRule,
                                                                         HookCommands hooks);

// The further Claude Code config folders the desktop app lists in its
// settings file; empty on any problem.
std::vector<std::string> readClaudeConfigFoldersFile(const std::string& path);

}  // namespace marrowgate::claude
