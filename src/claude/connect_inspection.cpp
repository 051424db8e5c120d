/*
 * Gathers the state of the server registration, the settings file, its hooks and the skills into
 * one Inspection, and derives from it the plan, the summary of what is in place and the status
 * JSON. inspectConnection does the looking and goes on past a failing part, leaving failures and
 * notes beside what it found. hookToAdd sets a command only where a hook is to be added, so a
 * command that is set means a planned change. The methods of Inspection look at nothing anew: they
 * describe the moment of the inspection, not later changes.
 */
#include "claude/connect_inspection.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "core/store/board_port.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "util/file_path.h"
#include "util/json_write.h"

namespace marrowgate::claude {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace json = boost::json;

std::string mcpUrlOf(const platform::Environment& environment) {
  return fmt::format("http://127.0.0.1:{}/mcp", appServerPort(environment));
}

// The scope here and in unregisterArguments must stay the same, or the removal would look for the
// server in another scope than the one it was added to.
std::vector<std::string> registerArguments(const std::string& mcpUrl) {
  return {"mcp", "add", "--transport", "http", "--scope", "user", std::string(kServerName), mcpUrl};
}
std::vector<std::string> unregisterArguments() {
  return {"mcp", "remove", std::string(kServerName), "--scope", "user"};
}
// Built from registerArguments, so the command shown cannot drift from the argument list. The
// arguments are joined without quoting, so none of them may contain a space.
std::string registerCommandText(const std::string& mcpUrl) {
  return fmt::format("claude {}", fmt::join(registerArguments(mcpUrl), " "));
}
std::string unregisterCommandText() { return fmt::format("claude {}", fmt::join(unregisterArguments(), " ")); }

std::vector<std::string> lastLines(const std::vector<std::string>& lines) {
  // The sizes are compared before subtracting because the type is unsigned and would wrap. With 14
  // lines from is 4 and the last ten are copied; with ten or fewer it is 0 and all are.
  std::size_t from = lines.size() > 10 ? lines.size() - 10 : 0;
  return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end());
}

std::string joinedWithAnd(const std::vector<std::string>& names) {
  // Lists of none or one leave here, so below there is a last name to split off and at least one
  // before it. For a, b and c the head is "a, b" and the last name follows "and".
  if (names.size() <= 1) return names.empty() ? std::string() : names.front();
  std::vector<std::string> head(names.begin(), names.end() - 1);
  return fmt::format("{} and {}", fmt::join(head, ", "), names.back());
}

// A claude that is absent and one that could not be run both end as noClaude, since neither says
// anything about the registration. Once claude has run, its exit code alone decides: 0 is
// registered, any other is needed.
asio::awaitable<Registration> checkRegistration(ConnectHost& host, const std::optional<std::string>& claude) {
  if (!claude) co_return Registration::noClaude;
  std::vector<std::string> arguments{"mcp", "get", std::string(kServerName)};
  Result<ClaudeRun> run = co_await host.runClaude(*claude, arguments);
  if (!run) co_return Registration::noClaude;
  co_return run->exitCode == 0 ? Registration::registered : Registration::needed;
}

namespace {

// The command of the hook of that kind to add, when it is missing and its
// program is installed; otherwise a note of why it is not added, if any.
std::optional<std::string> hookToAdd(const ClaudeSettings& settings, const HookKind& kind, HookState state,
                                     const StoreLocation& store, std::vector<std::string>& notes) {
  switch (state) {
    case WakeHook::unreadable:
      // Hooks in an unknown shape get a note instead of a command, so the plan holds no change to
      // them.
      notes.push_back(fmt::format(
          "The hooks in {} are not in the shape Claude Code documents, so no {} hook is added. docs/cli.md ({}) "
          "shows how to add it by hand.",
          settings.path, kind.event, kind.program));
      return std::nullopt;
    case WakeHook::missing: {
      // The command names the program by its full path in the store's bin folder, so the file must
      // be there before a hook is planned; otherwise Claude Code would be told to run a program
      // that does not exist.
      std::string program = platform::joinPath(store.binFolder(), platform::programFileName(kind.program));
      std::error_code error;
      if (!fs::is_regular_file(util::pathOf(program), error)) {
        notes.push_back(
            fmt::format("{} is not in {}, so no {} hook is added. Install Marrowgate, then run orrin "
                        "connect again.",
                        platform::programFileName(kind.program), store.binFolder(), kind.event));
        return std::nullopt;
      }
      // Only the event of kWakeHook leads to the wake command. The SessionStart kind and the
      // Notification kind built in inspectConnection both get the register command.
      return kind.event == kWakeHook.event ? wakeHookCommand(program) : registerHookCommand(program);
    }
    // A hook already in place needs neither a command nor a note.
    case WakeHook::present: break;
  }
  return std::nullopt;
}

}  // namespace

asio::awaitable<Inspection> inspectConnection(const platform::Environment& environment, const StoreLocation& store,
                                              ConnectHost& host) {
  Inspection found;
  found.mcpUrl = mcpUrlOf(environment);
  found.configFolder = claudeConfigFolder(environment);
  // Records whether the variable is set and not empty, apart from whether a config folder was
  // found.
  found.fromVariable = platform::nonEmptyVariable(environment, "CLAUDE_CONFIG_DIR").has_value();
  found.claudePath = host.findClaude();
  found.registration = co_await checkRegistration(host, found.claudePath);
  // This also covers a claude that was found but failed to run, so claudePath may be set here. The
  // command is given in full for the person to run, as the plan leaves the registration out in
  // this state.
  if (found.registration == Registration::noClaude) {
    found.failures.push_back(Failure::notFound(
        fmt::format("claude could not be run from PATH, so the server is not registered. Run this yourself: {}",
                    registerCommandText(found.mcpUrl))));
  }

  Result<std::string> settingsPath = claudeSettingsFile(environment);
  // A settings path that cannot be determined and a file that cannot be read arrive as the same
  // kind of failure, so one branch below handles both. The path is kept in the second case, even
  // though settings stays empty.
  Result<ClaudeSettings> settings =
      settingsPath ? readClaudeSettings(*settingsPath) : Result<ClaudeSettings>(settingsPath.failure());
  if (settingsPath) found.settingsPath = *settingsPath;
  if (!settings) {
    found.failures.push_back(settings.failure());
  } else {
    found.settings = *settings;
    // A conflict is reported but does not end the inspection: the hooks and skills are still
    // looked at.
    if (auto conflict = settings->blocked()) found.failures.push_back(*conflict);
    found.wakeCommand = hookToAdd(*settings, kWakeHook, settings->wakeHook(), store, found.notes);
    found.registerCommand = hookToAdd(*settings, kRegisterHook, settings->registerHook(), store, found.notes);
    // Told once: the program missing is said for the SessionStart hook.
    std::vector<std::string> more;
    // This kind pairs the Notification event with the register hook's program, so notes name that
    // event while the command is the register one. The single command stands for all the events
    // that planLines lists.
    found.terminalWaitCommand =
        hookToAdd(*settings, {"Notification", kRegisterHook.program}, settings->terminalWaitHooks(), store, more);
    // If the SessionStart hook is present but the program is gone, the call above left no note, so
    // the one collected here is passed on. If that hook is missing too, its own note has already
    // named the program.
    if (settings->registerHook() != WakeHook::missing) found.notes.insert(found.notes.end(), more.begin(), more.end());
  }

  // Skills live under the config folder, so without one the list stays empty and no skill is
  // planned.
  if (found.configFolder) {
    auto shippedFolder = host.shippedSkillsFolder();
    if (!shippedFolder) {
      found.notes.push_back(
          "This Marrowgate ships no skills, so none are written. Install Marrowgate from its setup program, then run "
          "orrin connect again.");
    } else {
      std::string skillsFolder = skillsFolderOf(*found.configFolder);
      for (std::string_view name : kSkillNames) {
        Result<ShippedSkill> skill = readShippedSkill(*shippedFolder, name);
        // A skill that cannot be read costs only itself: its reason becomes a note and the other
        // names are still inspected.
        if (!skill) {
          found.notes.push_back(skill.failure().message);
          continue;
        }
        SkillStatus status = inspectSkill(skillsFolder, name, &*skill);
        // The reason has to be taken before the status is moved into the list below.
        if (auto reason = status.leftAloneReason()) found.notes.push_back(*reason);
        found.shipped.emplace(std::string(name), *skill);
        found.skills.push_back(std::move(status));
      }
    }
  }
  co_return found;
}

// Any rule found in the settings, whatever it says, keeps this false, so connect does not plan its
// rule over a choice already made. Settings that could not be read give false as well.
bool Inspection::needsRule() const { return settings && settings->rule() == MarrowgateRule::missing; }

// Skills in any state but missing and outdated are left out, so the plan does not overwrite them.
// The copies keep the order of skills.
std::vector<SkillStatus> Inspection::skillsToWrite() const {
  std::vector<SkillStatus> writes;
  for (const SkillStatus& skill : skills) {
    if (skill.state == SkillState::missing || skill.state == SkillState::outdated) writes.push_back(skill);
  }
  return writes;
}

// These conditions mirror those of planLines, so this is true exactly when the plan has a line; a
// new kind of change must be added to both. A registration of noClaude does not count, as there is
// nothing connect could run.
bool Inspection::needsAnything() const {
  return registration == Registration::needed || needsRule() || wakeCommand || registerCommand || terminalWaitCommand ||
         !skillsToWrite().empty();
}

std::vector<std::string> Inspection::planLines() const {
  std::vector<std::string> lines;
  if (registration == Registration::needed) lines.push_back("- run: " + registerCommandText(mcpUrl));
  // The file is called new only on the first line that touches it, so each later line checks that
  // no earlier one was written. If the rule and both hooks are missing from a new file, the rule's
  // line says so and the hooks' lines do not.
  bool newFile = settings && !settings->existed;
  if (needsRule()) {
    lines.push_back(fmt::format("- add the rule mcp__marrowgate to permissions.allow in {}{}", settings->path,
                                newFile ? ", a new file" : ""));
  }
  // The hook commands are set only from settings that were read, so settings holds a value in this
  // branch and the next two.
  if (wakeCommand) {
    lines.push_back(fmt::format(
        "- add a Stop hook to {}{} that runs {} when a Claude Code session stops, so that Marrowgate wakes the "
        "session when you act on its cards or send it a screenshot",
        settings->path, newFile && !needsRule() ? ", a new file" : "", *wakeCommand));
  }
  if (registerCommand) {
    lines.push_back(fmt::format(
        "- add a SessionStart hook to {}{} that runs {} when a Claude Code session starts, so that you can write to "
        "the session from its lanes on the board",
        settings->path, newFile && !needsRule() && !wakeCommand ? ", a new file" : "", *registerCommand));
  }
  if (terminalWaitCommand) {
    lines.push_back(fmt::format(
        "- add hooks to {}{} that run {} when a Claude Code session waits for you in its terminal and when it "
        "moves on (Notification, UserPromptSubmit, PostToolUse, Stop), so that its lanes on the board show it",
        settings->path, newFile && !needsRule() && !wakeCommand && !registerCommand ? ", a new file" : "",
        *terminalWaitCommand));
  }
  for (const SkillStatus& skill : skillsToWrite()) {
    if (skill.state == SkillState::missing) {
      lines.push_back(fmt::format("- write the skill {} to {}", skill.name, skill.folder));
    } else {
      lines.push_back(
          fmt::format("- update the skill {} in {}, which Marrowgate wrote, to the one this Marrowgate ships",
                      skill.name, skill.folder));
    }
  }
  return lines;
}

std::string Inspection::inPlace() const {
  std::vector<std::string> parts;
  if (registration == Registration::registered) parts.push_back("marrowgate is registered");
  if (settings) {
    // What the settings hold is joined first and becomes one part, so the path is named once: two
    // findings read "a and b in" the path, and that whole text is then joined with the other
    // parts.
    std::vector<std::string> held;
    if (settings->rule() == MarrowgateRule::allowed) held.push_back("mcp__marrowgate is allowed");
    if (settings->wakeHook() == WakeHook::present) held.push_back("a Stop hook runs orrin_wake");
    if (settings->registerHook() == WakeHook::present) held.push_back("a SessionStart hook runs orrin_register");
    if (!held.empty()) parts.push_back(fmt::format("{} in {}", joinedWithAnd(held), settings->path));
  }
  std::vector<std::string> current;
  for (const SkillStatus& skill : skills) {
    if (skill.state == SkillState::current) current.push_back(skill.name);
  }
  if (!current.empty() && configFolder) {
    // The count picks the number of noun and verb: one name gives "the skill a is current", two
    // give "the skills a and b are current".
    parts.push_back(fmt::format("the skill{} {} {} current in {}", current.size() > 1 ? "s" : "",
                                joinedWithAnd(current), current.size() > 1 ? "are" : "is",
                                skillsFolderOf(*configFolder)));
  }
  return joinedWithAnd(parts);
}

std::string Inspection::statusJson() const {
  json::object status;
  status["config_folder"] = configFolder ? json::value(*configFolder) : json::value(nullptr);
  status["from_variable"] = fromVariable;
  status["claude_found"] = claudePath.has_value();
  // Without a run of claude the answer is "unknown", not "not_registered", because nothing was
  // learned.
  status["server"] = registration == Registration::registered ? "registered"
                     : registration == Registration::needed   ? "not_registered"
                                                              : "unknown";
  // Settings that could not be read still fill all three keys, so a reader finds the same keys in
  // either case.
  if (!settings) {
    status["rule"] = "unreadable";
    status["wake_hook"] = "unreadable";
    status["register_hook"] = "unreadable";
  } else {
    // Both tables are indexed by the enumerator's number, so their order must follow the
    // declarations of MarrowgateRule and WakeHook. A new or moved enumerator needs the same change
    // here, or the wrong word is written or the index runs past the end.
    constexpr std::string_view kRules[] = {"allowed", "asked", "denied", "missing"};
    constexpr std::string_view kHooks[] = {"missing", "present", "unreadable"};
    status["rule"] = kRules[static_cast<int>(settings->rule())];
    status["wake_hook"] = kHooks[static_cast<int>(settings->wakeHook())];
    status["register_hook"] = kHooks[static_cast<int>(settings->registerHook())];
  }
  json::object skillStates;
  // Walks the fixed names and not the inspected skills, so each name has an entry even when the
  // skill could not be read or no folder was known.
  for (std::string_view name : kSkillNames) {
    auto found = std::find_if(skills.begin(), skills.end(), [&](const SkillStatus& s) { return s.name == name; });
    skillStates[name] = found == skills.end() ? "not_shipped" : nameOf(found->state);
  }
  status["skills"] = std::move(skillStates);
  json::array plan;
  for (std::string& line : planLines()) plan.emplace_back(line);
  status["plan"] = std::move(plan);
  json::array notesOut;
  // Failures come before notes in the one list, and only their messages are kept.
  for (const Failure& failure : failures) notesOut.emplace_back(failure.message);
  for (const std::string& note : notes) notesOut.emplace_back(note);
  status["notes"] = std::move(notesOut);
  return util::writeJson(status);
}

}  // namespace marrowgate::claude
