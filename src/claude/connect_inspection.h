// Where each part of the connection to Claude Code stands, and the plan of
// what orrin connect would change.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "claude/claude_settings.h"
#include "claude/connect_host.h"
#include "claude/skills.h"
#include "core/base/result.h"
#include "core/store/store_location.h"
#include "platform/environment.h"

namespace marrowgate::claude {

// The board's MCP address for agents started from this environment: on the
// board server's port.
std::string mcpUrlOf(const platform::Environment& environment);

enum class Registration { registered, needed, noClaude };

// The arguments after the program, and the command as the user is shown it.
std::vector<std::string> registerArguments(const std::string& mcpUrl);
std::vector<std::string> unregisterArguments();
std::string registerCommandText(const std::string& mcpUrl);
std::string unregisterCommandText();

// The last output lines of a run, at most ten.
std::vector<std::string> lastLines(const std::vector<std::string>& lines);

boost::asio::awaitable<Registration> checkRegistration(ConnectHost& host, const std::optional<std::string>& claude);

struct Inspection {
  std::string mcpUrl;  // where the board's MCP server is registered
  std::optional<std::string> configFolder;
  bool fromVariable = false;
  std::optional<std::string> claudePath;
  Registration registration = Registration::noClaude;
  std::optional<std::string> settingsPath;
  std::optional<ClaudeSettings> settings;
  std::optional<std::string> wakeCommand;      // the hook command to add
  std::optional<std::string> registerCommand;  // the SessionStart hook command to add
  // The same command, to add at the events of a session's waits in its terminal.
  std::optional<std::string> terminalWaitCommand;
  std::map<std::string, ShippedSkill> shipped;
  std::vector<SkillStatus> skills;
  std::vector<Failure> failures;
  std::vector<std::string> notes;

  bool needsRule() const;
  std::vector<SkillStatus> skillsToWrite() const;
  bool needsAnything() const;
  std::vector<std::string> planLines() const;
  // What is in place, for when nothing is needed; empty when nothing is.
  std::string inPlace() const;
  // The one-line JSON of orrin connect --status.
  std::string statusJson() const;
};

boost::asio::awaitable<Inspection> inspectConnection(const platform::Environment& environment,
                                                     const StoreLocation& store, ConnectHost& host);

// "a", "a and b", "a, b and c".
std::string joinedWithAnd(const std::vector<std::string>& names);

}  // namespace marrowgate::claude
