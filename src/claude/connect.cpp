/*
 * Connects Claude Code to the board and undoes it again, each time by making a plan first and then
 * carrying it out piece by piece. Connecting inspects the present state, prints what would change,
 * asks unless told not to, and then registers the server, edits the settings file and writes the
 * skills. Disconnecting is split in two: planDisconnect gathers what is there into a
 * DisconnectPlan, and disconnect acts on that plan alone. In both directions a failed piece does
 * not stop the later ones; failures are collected and handed back at the end. The outside world is
 * reached through ConnectHost for the claude program and through the settings and skill helpers
 * for files.
 */
#include "claude/connect.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "claude/claude_settings.h"
#include "claude/connect_inspection.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "util/file_path.h"
#include "util/text.h"

namespace marrowgate::claude {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

// A failed claude run as a failure: the exit line, the last output lines and
// what to run by hand.
Failure claudeFailed(std::string_view what, const Result<ClaudeRun>& run, std::string_view byHand) {
  // Two ways to fail: the run gave no result at all, so its own message is all there is, or claude
  // ended with an exit code and its last lines are worth showing.
  if (!run) return Failure::io(fmt::format("{} failed: {} {}", what, run.failure().message, byHand));
  std::vector<std::string> lines{fmt::format("{} failed: exit {}.", what, run->exitCode)};
  for (std::string& line : lastLines(run->lines)) lines.push_back(std::move(line));
  lines.emplace_back(byHand);
  return Failure::io(fmt::format("{}", fmt::join(lines, "\n")));
}

// The highest code wins and an empty list gives 0, so failures whose codes are 2 and 4 end the
// program with 4.
int exitCodeOfAll(const std::vector<Failure>& failures) {
  int code = 0;
  for (const Failure& failure : failures) code = std::max(code, exitCodeOf(failure.kind));
  return code;
}

}  // namespace

// Returns the exit code of the program. Failures met during inspection are carried along and count
// in the final code together with those of the changes themselves.
asio::awaitable<int> runConnect(const platform::Environment& environment, const StoreLocation& store, ConnectHost& host,
                                const ConnectOutput& output, bool yes, bool status) {
  Inspection found = co_await inspectConnection(environment, store, host);
  // Leaves before any other line is written, so that the output holds the JSON and nothing else.
  // The exit code is 0 even when the inspection found failures, which makes the JSON the place to
  // look for them.
  if (status) {
    output.out(found.statusJson());
    co_return 0;
  }
  if (found.configFolder) {
    output.out(fmt::format("Claude Code's config folder: {}{}", *found.configFolder,
                           found.fromVariable ? " (from CLAUDE_CONFIG_DIR)" : ""));
  }
  for (const Failure& failure : found.failures) output.err(failure.message);
  for (const std::string& note : found.notes) output.err(note);
  // A copy that grows with each step below; the failures of the inspection were already printed,
  // so later ones are printed where they happen.
  std::vector<Failure> failures = found.failures;

  // The words "already connected" are kept for an inspection without failures or notes. With
  // either, only the parts found in place are named, since something else may still be amiss.
  if (!found.needsAnything()) {
    std::string inPlace = found.inPlace();
    if (inPlace.empty()) {
      output.out("Nothing was changed.");
    } else if (failures.empty() && found.notes.empty()) {
      output.out(fmt::format("Claude Code is already connected: {}. Nothing was changed.", inPlace));
    } else {
      output.out(fmt::format("Already in place: {}. Nothing was changed.", inPlace));
    }
    co_return exitCodeOfAll(failures);
  }

  output.out("orrin connect will:");
  for (const std::string& line : found.planLines()) output.out(line);
  if (!yes) {
    // Stays empty when the host cannot ask. That is kept apart from a "no": having no answer
    // counts as a failure, while declining ends with 0.
    std::optional<std::string> answer;
    if (host.canAsk()) {
      output.prompt("Make these changes? [y/N] ");
      answer = host.readAnswer();
    }
    if (!answer) {
      const std::string noWay =
          "Nothing was changed: there is no way to ask here. Run this in a terminal, or pass --yes to make these "
          "changes.";
      output.err(noWay);
      failures.push_back(Failure::invalid(noWay));
      co_return exitCodeOfAll(failures);
    }
    // Anything but a yes declines, an empty line included, as the capital N of the prompt
    // promises. " Yes " is trimmed and lowered to "yes" and accepted.
    std::string said = util::asciiLower(util::trim(*answer));
    if (said != "y" && said != "yes") {
      output.out("Nothing was changed.");
      co_return 0;
    }
  }

  bool changed = false;
  // The claude path is used unchecked, so the inspection must set it whenever it says that
  // registration is needed.
  if (found.registration == Registration::needed) {
    Result<ClaudeRun> run = co_await host.runClaude(*found.claudePath, registerArguments(found.mcpUrl));
    if (run && run->exitCode == 0) {
      output.out("Registered marrowgate with Claude Code.");
      changed = true;
    } else {
      Failure failure =
          claudeFailed("claude mcp add", run,
                       "The server is not registered. Run this yourself: " + registerCommandText(found.mcpUrl));
      output.err(failure.message);
      failures.push_back(failure);
      if (found.needsRule())
        output.out("Adding the allow rule anyway: it does nothing until the server is registered.");
    }
  }

  // The rule and all hooks go through one call. Like the claude path, settingsPath is used
  // unchecked and must be set whenever one of these is wanted.
  if (found.needsRule() || found.wakeCommand || found.registerCommand || found.terminalWaitCommand) {
    // Filled by position: wake, registration, terminalWait. All three have the same type, so a
    // swapped order would still compile and put commands at the wrong events.
    HookCommands hooks{found.wakeCommand, found.registerCommand, found.terminalWaitCommand};
    Result<AddedSettings> added = co_await addMarrowgateSettings(*found.settingsPath, found.needsRule(), hooks);
    if (!added) {
      output.err(added.failure().message);
      failures.push_back(added.failure());
    } else {
      const std::string& path = *found.settingsPath;
      // The plan was made before the question was asked, and the file may have changed meanwhile.
      // The result tells what was really added, so a planned part that was not added is reported
      // as already there.
      if (found.needsRule() && !added->rule) output.out(fmt::format("mcp__marrowgate is already allowed in {}.", path));
      if (found.wakeCommand && !added->hook)
        output.out(fmt::format("A Stop hook already runs orrin_wake in {}.", path));
      if (found.registerCommand && !added->registerHook) {
        output.out(fmt::format("A SessionStart hook already runs orrin_register in {}.", path));
      }
      if (added->rule) output.out(fmt::format("Added mcp__marrowgate to permissions.allow in {}.", path));
      if (added->hook) output.out(fmt::format("Added the Stop hook to {}.", path));
      if (added->registerHook) output.out(fmt::format("Added the SessionStart hook to {}.", path));
      if (added->terminalWaitHooks) {
        output.out(
            fmt::format("Added the hooks that show on the board when a session waits in its terminal to {}.", path));
      }
      if (added->backup) output.out(fmt::format("Kept a copy of the old file at {}.", *added->backup));
      if (added->rule || added->hook || added->registerHook || added->terminalWaitHooks) {
        output.out(
            "If your settings are generated from another file, or a managed policy applies, add these there "
            "too, or they will be dropped.");
        changed = true;
      }
    }
  }

  // The state that comes back is compared with the planned one: equal means the skill was written,
  // and missing or not decides between "Wrote" and "Updated". A different state means the folder
  // is no longer as planned, and the reason for leaving it is printed if there is one.
  for (const SkillStatus& planned : found.skillsToWrite()) {
    Result<SkillStatus> written = writeSkill(skillsFolderOf(*found.configFolder), found.shipped.at(planned.name));
    if (!written) {
      output.err(written.failure().message);
      failures.push_back(written.failure());
    } else if (written->state == planned.state) {
      if (planned.state == SkillState::missing) {
        output.out(fmt::format("Wrote the skill {} to {}.", planned.name, planned.folder));
      } else {
        output.out(fmt::format("Updated the skill {} in {}.", planned.name, planned.folder));
      }
      changed = true;
    } else if (auto reason = written->leftAloneReason()) {
      output.err(*reason);
    }
  }
  if (changed) output.out("Start a new Claude Code session to pick this up.");
  co_return exitCodeOfAll(failures);
}

// Folds every state other than registered and needed into unknown, which disconnecting treats like
// no: it unregisters on a definite yes only.
asio::awaitable<Known> isMarrowgateRegistered(ConnectHost& host) {
  Registration registration = co_await checkRegistration(host, host.findClaude());
  co_return registration == Registration::registered ? Known::yes
  : registration == Registration::needed             ? Known::no
                                                     : Known::unknown;
}

// The given environment comes first, followed by a copy for each further config folder with
// CLAUDE_CONFIG_DIR set to it. With /home/u/.claude as the own folder and /home/u/.Claude, /work/a
// and /Work/A listed, the result has two entries: the given one and the one for /work/a.
std::vector<platform::Environment> claudeEnvironments(const platform::Environment& environment,
                                                      const StoreLocation& store) {
  std::vector<platform::Environment> environments{environment};
  // Compared in lower case, while the copies keep the folder as it was listed. Without an own
  // folder this is the empty string, so an empty entry in the list is skipped too.
  std::string own = util::asciiLower(claudeConfigFolder(environment).value_or(""));
  std::vector<std::string> seen{own};
  for (const std::string& folder : readClaudeConfigFoldersFile(store.settingsFile())) {
    if (std::find(seen.begin(), seen.end(), util::asciiLower(folder)) != seen.end()) continue;
    seen.push_back(util::asciiLower(folder));
    platform::Environment other = environment;
    other["CLAUDE_CONFIG_DIR"] = folder;
    environments.push_back(std::move(other));
  }
  return environments;
}

// Gathers what disconnect would remove and removes nothing itself. Empty when no config folder can
// be told from the environment.
asio::awaitable<std::optional<DisconnectPlan>> planDisconnect(const platform::Environment& environment,
                                                              const StoreLocation& store, ConnectHost& host) {
  auto folder = claudeConfigFolder(environment);
  if (!folder) co_return std::nullopt;
  DisconnectPlan plan;
  plan.configFolder = *folder;
  plan.environment = environment;
  plan.settingsPath = platform::joinPath(*folder, "settings.json");
  // Both commands are rebuilt from the bin folder of the store and compared exactly, so a hook
  // that runs the same program from another path is not counted and stays.
  plan.wakeCommand = wakeHookCommand(platform::joinPath(store.binFolder(), platform::programFileName("orrin_wake")));
  plan.registerCommand =
      registerHookCommand(platform::joinPath(store.binFolder(), platform::programFileName("orrin_register")));
  Result<ClaudeSettings> settings = readClaudeSettings(plan.settingsPath);
  // Unreadable settings cost only the settings part: the rule and hook counts keep their defaults,
  // and skills and registration are still planned. A missing file reads as empty and leaves no
  // note.
  if (!settings) {
    plan.notes.push_back(
        fmt::format("{} cannot be read as Claude Code settings, so nothing is removed from it.", plan.settingsPath));
  } else {
    plan.rule = hasMarrowgateAllowRule(*settings);
    plan.hooks = plan.wakeCommand ? wakeHooksRunning(*settings, *plan.wakeCommand) : 0;
    plan.registerHooks = plan.registerCommand ? hooksRunning(*settings, kRegisterHook, *plan.registerCommand) : 0;
    // Summed over the events, so one hook at each of the four gives 4. Stop also carries the wake
    // hook, but that has a different command and is not counted here.
    for (std::string_view event : kTerminalWaitEvents) {
      plan.terminalWaitHooks += hooksRunning(*settings, {event, kRegisterHook.program}, *plan.registerCommand);
    }
  }
  for (std::string_view name : kSkillNames) {
    SkillStatus status = inspectSkill(skillsFolderOf(*folder), name, nullptr);
    // These three states mark a skill as this system's own. A folder in any other state is never
    // planned for deletion.
    bool ours = status.state == SkillState::current || status.state == SkillState::outdated ||
                status.state == SkillState::owned;
    if (ours) {
      plan.skillsToDelete.push_back(status);
    } else if (auto reason = status.leftAloneReason()) {
      plan.notes.push_back(*reason);
    }
  }
  // The environment is not passed on, so the host has to be one that runs claude for the same
  // config folder.
  plan.registered = co_await isMarrowgateRegistered(host);
  co_return plan;
}

// Notes and an unknown registration do not count. Its conditions match those of lines(), so a plan
// that needs nothing has no lines; a new kind of removal belongs in both and in disconnect.
bool DisconnectPlan::needsAnything() const {
  return rule || hooks > 0 || registerHooks > 0 || terminalWaitHooks > 0 || registered == Known::yes ||
         !skillsToDelete.empty();
}

std::vector<std::string> DisconnectPlan::lines() const {
  std::vector<std::string> lines;
  if (hooks > 0) lines.push_back(fmt::format("- remove the Stop hook that runs orrin_wake from {}", settingsPath));
  if (registerHooks > 0) {
    lines.push_back(fmt::format("- remove the SessionStart hook that runs orrin_register from {}", settingsPath));
  }
  if (terminalWaitHooks > 0) {
    lines.push_back(
        fmt::format("- remove the hooks that run orrin_register at a session's waits from {}", settingsPath));
  }
  if (rule)
    lines.push_back(fmt::format("- remove the rule mcp__marrowgate from permissions.allow in {}", settingsPath));
  if (registered == Known::yes) lines.push_back("- run: " + unregisterCommandText());
  for (const SkillStatus& skill : skillsToDelete) lines.push_back("- delete the skill folder " + skill.folder);
  return lines;
}

// Reports each thing done as it happens and returns the failures, an empty list meaning that none
// occurred.
asio::awaitable<std::vector<Failure>> disconnect(const DisconnectPlan& plan, ConnectHost& host,
                                                 const std::function<void(std::string)>& report) {
  std::vector<Failure> failures;
  if (plan.rule || plan.hooks > 0 || plan.registerHooks > 0 || plan.terminalWaitHooks > 0) {
    // A command is handed over only when the plan counted hooks for it; an empty one leaves that
    // kind alone. The register command serves twice, at SessionStart and at the waits' events.
    HookCommands hooks{plan.hooks > 0 ? plan.wakeCommand : std::nullopt,
                       plan.registerHooks > 0 ? plan.registerCommand : std::nullopt,
                       plan.terminalWaitHooks > 0 ? plan.registerCommand : std::nullopt};
    Result<RemovedSettings> removed = co_await removeMarrowgateSettings(plan.settingsPath, plan.rule, hooks);
    if (!removed) {
      failures.push_back(removed.failure());
    } else {
      if (removed->hooks > 0) report("removed the Stop hook running orrin_wake from " + plan.settingsPath);
      if (removed->registerHooks > 0) {
        report("removed the SessionStart hook running orrin_register from " + plan.settingsPath);
      }
      if (removed->terminalWaitHooks > 0) {
        report("removed the hooks running orrin_register at a session's waits from " + plan.settingsPath);
      }
      if (removed->rule) report("removed mcp__marrowgate from " + plan.settingsPath);
      if (removed->backup) report("kept a copy of the old file at " + *removed->backup);
    }
  }
  if (plan.registered == Known::yes) {
    const std::string byHand = "Run this yourself: " + unregisterCommandText();
    // Looked up again, because the plan keeps only whether the server is registered and not where
    // claude is. If it is gone by now, the user gets the command to run by hand.
    std::optional<std::string> claude = host.findClaude();
    if (!claude) {
      failures.push_back(Failure::io(fmt::format("claude mcp remove failed: claude is not on PATH. {}", byHand)));
    } else {
      Result<ClaudeRun> run = co_await host.runClaude(*claude, unregisterArguments());
      if (run && run->exitCode == 0) {
        report("removed the marrowgate server from Claude Code");
      } else {
        failures.push_back(claudeFailed("claude mcp remove", run, byHand));
      }
    }
  }
  for (const SkillStatus& skill : plan.skillsToDelete) {
    Result<SkillStatus> removed = removeOwnedSkill(skillsFolderOf(plan.configFolder), skill.name);
    if (!removed) {
      // The same three states that planDisconnect picks stand for a deleted folder here, so the
      // two lists must change together.
      failures.push_back(removed.failure());
    } else if (removed->state == SkillState::current || removed->state == SkillState::outdated ||
               removed->state == SkillState::owned) {
      report("deleted the skill folder " + skill.folder);
    } else if (auto reason = removed->leftAloneReason()) {
      report(*reason);
    }
  }
  // The skills folder that writing the skills made is left empty: it goes
  // too. One that holds anything else stays.
  if (!plan.skillsToDelete.empty()) {
    const std::string skills = skillsFolderOf(plan.configFolder);
    std::error_code error;
    // The order matters: symlink_status does not follow links, so a skills folder that is itself a
    // link stays, and emptiness is looked at only for a real folder. Removing a folder this way
    // works only while it is empty, so a file that arrives in between is kept. A failure here is
    // not reported.
    if (fs::is_directory(fs::symlink_status(skills, error)) && fs::is_empty(util::pathOf(skills), error) && !error &&
        fs::remove(util::pathOf(skills), error)) {
      report("deleted the empty skills folder " + skills);
    }
  }
  co_return failures;
}

}  // namespace marrowgate::claude
