/*
 * Reads Claude Code's settings, tells how Marrowgate's permission rule and hooks stand in them,
 * and adds or removes these. Both changes take the same path: read and check the file, work out
 * what there is to do, stop if that is nothing, edit the object in memory, check its depth, then
 * make a first copy and replace the file. The edits rely on the earlier steps: reading vouches for
 * the shape of the permissions, and the hook state for that of the hooks.
 */
#include "claude/claude_settings.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>
#include <boost/json/array.hpp>

#include "core/base/file_error.h"
#include "core/store/app_settings.h"
#include "core/store/shared_file_replace.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/local_files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/texts.h"
#include "util/file_path.h"
#include "util/json_parse.h"
#include "util/json_write.h"
#include "util/text.h"

namespace marrowgate::claude {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

// 8 times 1024 times 1024 bytes, the 8 MB of the message below. A file of exactly this size is
// accepted.
constexpr std::uintmax_t kLargestSettings = 8388608;
constexpr std::size_t kDeepestRead = 10000;
// Lower than the depth for reading, so a file with 5,000 levels can be inspected but is not
// written back.
constexpr std::size_t kDeepestWrite = 1000;
constexpr std::string_view kByHand = "Add this line to its permissions.allow list by hand: \"mcp__marrowgate\"";

// The reason is a clause without a full stop, since the sentence goes on after it.
Failure refused(const std::string& reason) {
  return Failure::unreadable(fmt::format("{}, so it was not changed. {}", reason, kByHand));
}

// Both spellings are compared in full, so a longer rule that merely begins with one of them does
// not count.
bool covers(const json::value& entry) {
  return entry.is_string() && (entry.get_string() == kAllowRule || entry.get_string() == kAllowRuleWildcard);
}

// A missing list, or a value that is no list, covers nothing.
bool listCovers(const json::object& permissions, std::string_view key) {
  const json::value* list = permissions.if_contains(key);
  if (list == nullptr || !list->is_array()) return false;
  return std::any_of(list->get_array().begin(), list->get_array().end(), covers);
}

// Being a string in the parsed tree is not enough: a value that isNumberText picks out is turned
// down too. An empty list passes.
bool isListOfTexts(const json::value& value) {
  return value.is_array() && std::all_of(value.get_array().begin(), value.get_array().end(),
                                         [](const json::value& v) { return v.is_string() && !util::isNumberText(v); });
}

// The result is a group whose "hooks" list holds one hook, the two levels that hookState and
// removeHooks walk through.
json::object hookEntry(const std::string& command) {
  json::object hook;
  hook["type"] = "command";
  hook["command"] = command;
  hook["asyncRewake"] = true;
  hook["timeout"] = kWakeHookTimeoutSeconds;
  json::object entry;
  entry["hooks"] = json::array{hook};
  return entry;
}

// orrin_register's entry: at a session's waits it runs in the background.
json::object registerHookEntry(const std::string& command, bool inBackground = false) {
  json::object hook;
  hook["type"] = "command";
  hook["command"] = command;
  // A hook in the foreground gets no "async" member at all, rather than one set to false.
  if (inBackground) hook["async"] = true;
  hook["timeout"] = kRegisterHookTimeoutSeconds;
  json::object entry;
  entry["hooks"] = json::array{hook};
  return entry;
}

// Removes the hook entries of the event's groups that run exactly the
// command; a group emptied by it goes, and so do the event and the table
// when they end up empty.
void removeHooks(json::object& settings, std::string_view event, std::string_view command) {
  // The at() calls throw on a missing member, so callers first make sure that hooksRunning counts
  // at least one such hook. That count also shows that each group of the event has its "hooks"
  // list.
  json::object& hookTable = settings.at("hooks").get_object();
  json::array& groups = hookTable.at(event).get_array();
  for (auto group = groups.begin(); group != groups.end();) {
    json::array& list = group->get_object().at("hooks").get_array();
    std::size_t before = list.size();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const json::value& hook) {
                                const json::value* run = hook.get_object().if_contains("command");
                                return run != nullptr && run->is_string() && run->get_string() == command;
                              }),
               list.end());
    // A group of this hook and another one keeps the other and stays, while a group of this hook
    // alone goes. The test on the size before spares a group that was empty already. Erasing
    // yields the next group, so the loop moves on just once either way.
    group = list.empty() && before > 0 ? groups.erase(group) : group + 1;
  }
  if (groups.empty()) hookTable.erase(event);
  if (hookTable.empty()) settings.erase("hooks");
}

// The member as an object (or array), made when it is missing or of another
// kind; a member that exists keeps its place.
json::object& objectAt(json::object& parent, std::string_view key) {
  // The brackets add a null member when the key is missing, which the next line turns into an
  // object. Reading refuses "permissions" of another kind, and hookState calls such a "hooks"
  // unreadable, so neither is overwritten here.
  json::value& slot = parent[key];
  if (!slot.is_object()) slot = json::object();
  return slot.get_object();
}
json::array& arrayAt(json::object& parent, std::string_view key) {
  json::value& slot = parent[key];
  if (!slot.is_array()) slot = json::array();
  return slot.get_array();
}

// Copies the file to {path}.marrowgate-backup unless anything is there
// already: the first copy ever made is the one kept.
Result<std::optional<std::string>> keepFirstCopy(const std::string& path) {
  std::string backup = path + ".marrowgate-backup";
  std::error_code error;
  // Looks at the name itself without following it, so even a link that leads nowhere counts as
  // something there.
  if (fs::symlink_status(util::pathOf(backup), error).type() != fs::file_type::not_found)
    return std::optional<std::string>();
  std::string bytes;
  error = platform::readWholeFile(path, bytes);
  // Runs only after a good read, so that a failed one cannot leave an empty copy behind, which
  // would then be kept as the first.
  if (!error) error = platform::writeFileAtomically(backup, bytes);
  if (error) return fileFailure(fmt::format("Could not write {}", path), error);
  return std::optional<std::string>(backup);
}

// Writes the settings back: a first copy, then the atomic replace.
asio::awaitable<Result<std::optional<std::string>>> writeBack(const ClaudeSettings& settings) {
  std::optional<std::string> backup;
  if (settings.existed) {
    auto kept = keepFirstCopy(settings.path);
    if (!kept) co_return kept.failure();
    // Stays empty when an earlier copy was there, so the caller learns of a copy only when this
    // call made it.
    backup = *kept;
  }
  // The whole text is made anew from the parsed object, so the earlier spacing of the file is not
  // carried over.
  std::string text = util::writeJson(settings.object, 2) + "\n";
  std::error_code error = co_await replaceSharedFile(settings.path, std::move(text));
  if (error) co_return fileFailure(fmt::format("Could not write {}", settings.path), error);
  co_return backup;
}

}  // namespace

std::optional<std::string> claudeConfigFolder(const platform::Environment& environment) {
  // An empty variable counts as unset and leads on to ".claude" in the user's folder.
  if (auto folder = platform::nonEmptyVariable(environment, "CLAUDE_CONFIG_DIR")) return folder;
  if (auto user = platform::userFolder(environment)) return platform::joinPath(*user, ".claude");
  return std::nullopt;
}

Result<std::string> claudeSettingsFile(const platform::Environment& environment) {
  auto folder = claudeConfigFolder(environment);
  if (!folder) {
    return Failure::invalid(
        fmt::format("Neither CLAUDE_CONFIG_DIR nor {} is set, so Claude Code's settings file cannot be found. {}",
                    platform::texts::kUserFolderVariable, kByHand));
  }
  return platform::joinPath(*folder, "settings.json");
}

Result<ClaudeSettings> readClaudeSettings(const std::string& path) {
  std::error_code error;
  // A plain status would follow a link and report the file behind it, and the refusal of links
  // could not work.
  fs::file_status status = fs::symlink_status(util::pathOf(path), error);
  if (status.type() == fs::file_type::symlink) return refused(path + " is a link");
  // A missing file is no failure: it comes back as an empty object with existed false, from which
  // adding can make a new file and removing can stop.
  if (status.type() == fs::file_type::not_found) return ClaudeSettings{path, false, {}};
  // Takes in folders and devices, and also a path whose kind could not be found out.
  if (status.type() != fs::file_type::regular) return refused(path + " is not a file");

  std::string text;
  error = platform::readAtMost(path, kLargestSettings, text);
  if (error) {
    return Failure::unreadable(fmt::format("{} It was not changed. {}",
                                           describeFileError(fmt::format("Could not read {}", path), error), kByHand));
  }
  if (text.size() > kLargestSettings) return refused(path + " is larger than 8 MB");
  util::StoredJsonOptions options;
  options.maxDepth = kDeepestRead;
  // A parsed object keeps one value for each key, so writing back a file with a repeated key would
  // lose the other value.
  options.refuseDuplicateKeys = true;
  util::JsonParseResult parsed = util::parseStoredJson(text, {}, options);
  if (!parsed.ok()) {
    // This second parse only picks the message: when it succeeds under the same depth limit, the
    // repeated key was what stopped the first.
    if (util::parseJson(text, {}, kDeepestRead).ok()) return refused(path + " has a key twice in one object");
    return refused(path + " is not valid JSON");
  }
  if (!parsed.value.is_object()) return refused(path + " does not hold a JSON object");
  ClaudeSettings settings{path, true, std::move(parsed.value.get_object())};
  if (const json::value* permissions = settings.object.if_contains("permissions")) {
    if (!permissions->is_object()) return refused(fmt::format("\"permissions\" in {} is not an object", path));
    // All three lists are checked, as rule() looks through each of them. A missing list is
    // accepted.
    for (std::string_view key : {"allow", "ask", "deny"}) {
      const json::value* list = permissions->get_object().if_contains(key);
      if (list != nullptr && !isListOfTexts(*list)) {
        return refused(fmt::format("\"permissions.{}\" in {} is not a list of strings", key, path));
      }
    }
  }
  return settings;
}

MarrowgateRule ClaudeSettings::rule() const {
  const json::value* permissions = object.if_contains("permissions");
  if (permissions == nullptr || !permissions->is_object()) return MarrowgateRule::missing;
  // The order decides: a rule found in both "deny" and "allow" gives denied. Adding acts on
  // missing alone, so it never puts an allow rule beside a deny or ask rule that covers
  // Marrowgate.
  if (listCovers(permissions->get_object(), "deny")) return MarrowgateRule::denied;
  if (listCovers(permissions->get_object(), "ask")) return MarrowgateRule::asked;
  if (listCovers(permissions->get_object(), "allow")) return MarrowgateRule::allowed;
  return MarrowgateRule::missing;
}

WakeHook ClaudeSettings::wakeHook() const { return hookState(kWakeHook); }

HookState ClaudeSettings::registerHook() const { return hookState(kRegisterHook); }

// A hook counts as present when its command holds the program's name anywhere, so one that runs it
// from another folder counts too. The walk goes on after a match, because one part of an
// unexpected shape makes the whole event unreadable. Any other answer therefore means that the
// event's groups and hooks, if there are some, have the shape that hooksRunning and removeHooks
// take for granted.
HookState ClaudeSettings::hookState(const HookKind& kind) const {
  const json::value* hooks = object.if_contains("hooks");
  if (hooks == nullptr) return WakeHook::missing;
  if (!hooks->is_object()) return WakeHook::unreadable;
  const json::value* groups = hooks->get_object().if_contains(kind.event);
  if (groups == nullptr) return WakeHook::missing;
  if (!groups->is_array()) return WakeHook::unreadable;
  bool present = false;
  for (const json::value& group : groups->get_array()) {
    const json::value* list = group.is_object() ? group.get_object().if_contains("hooks") : nullptr;
    if (list == nullptr || !list->is_array()) return WakeHook::unreadable;
    for (const json::value& hook : list->get_array()) {
      if (!hook.is_object()) return WakeHook::unreadable;
      const json::value* command = hook.get_object().if_contains("command");
      if (command != nullptr && command->is_string() &&
          std::string_view(command->get_string()).find(kind.program) != std::string_view::npos) {
        present = true;
      }
    }
  }
  return present ? WakeHook::present : WakeHook::missing;
}

// Present needs the hook at each of the wait events. One event without it makes the answer
// missing, and an unreadable event settles it at once, even after a missing one.
HookState ClaudeSettings::terminalWaitHooks() const {
  HookState all = WakeHook::present;
  for (std::string_view event : kTerminalWaitEvents) {
    HookState state = hookState({event, kRegisterHook.program});
    if (state == WakeHook::unreadable) return state;
    if (state == WakeHook::missing) all = WakeHook::missing;
  }
  return all;
}

std::optional<Failure> ClaudeSettings::blocked() const {
  switch (rule()) {
    case MarrowgateRule::denied:
      return Failure::conflict(fmt::format(
          "A deny rule in {} covers mcp__marrowgate, so the allow rule was not added and Marrowgate's tools stay "
          "denied. Remove that rule to allow them.",
          path));
    case MarrowgateRule::asked:
      return Failure::conflict(fmt::format(
          "An ask rule in {} covers mcp__marrowgate, so the allow rule was not added and Claude Code keeps asking. "
          "Remove that rule to allow Marrowgate's tools.",
          path));
    // Allowed and missing are no conflict: the rule is there already, or is free to be added.
    default: return std::nullopt;
  }
}

// Unlike rule(), this passes over the wildcard spelling and the other lists. It serves removal,
// which takes out just the spelling that addMarrowgateSettings writes.
bool hasMarrowgateAllowRule(const ClaudeSettings& settings) {
  const json::value* permissions = settings.object.if_contains("permissions");
  const json::value* allow =
      permissions != nullptr && permissions->is_object() ? permissions->get_object().if_contains("allow") : nullptr;
  if (allow == nullptr || !allow->is_array()) return false;
  return std::any_of(allow->get_array().begin(), allow->get_array().end(),
                     [](const json::value& v) { return v.is_string() && v.get_string() == kAllowRule; });
}

std::size_t wakeHooksRunning(const ClaudeSettings& settings, std::string_view command) {
  return hooksRunning(settings, kWakeHook, command);
}

// Compares the whole command, where hookState looks for the program's name within it. A hook that
// runs the program from another folder is thus present but counts as 0 here, and removal leaves it
// in place.
std::size_t hooksRunning(const ClaudeSettings& settings, const HookKind& kind, std::string_view command) {
  // Has to come first, since the loops below use get_object() and at() without tests of their own.
  if (settings.hookState(kind) == WakeHook::unreadable) return 0;
  const json::value* hooks = settings.object.if_contains("hooks");
  const json::value* groups = hooks != nullptr ? hooks->get_object().if_contains(kind.event) : nullptr;
  if (groups == nullptr) return 0;
  std::size_t count = 0;
  for (const json::value& group : groups->get_array()) {
    for (const json::value& hook : group.get_object().at("hooks").get_array()) {
      const json::value* run = hook.get_object().if_contains("command");
      if (run != nullptr && run->is_string() && run->get_string() == command) ++count;
    }
  }
  return count;
}

std::string wakeHookCommand(std::string_view programPath) {
  // Claude Code runs the command with the shell: the path with "/" between
  // its parts, as one quoted word, so that any path (spaces, quotes,
  // backslashes) names the same file.
  std::string path(programPath);
  // Done before the quoting, so that the characters shellWord adds are not replaced as well.
  std::replace_if(path.begin(), path.end(), platform::isPathSeparator, '/');
  return util::shellWord(path);
}

std::string registerHookCommand(std::string_view programPath) {
  // The shell fills in the variable when the hook runs, and the double quotes keep it one word.
  // The program's standard output is sent to standard error.
  return wakeHookCommand(programPath) + R"( --name "$CLAUDE_CODE_SESSION_ID" 1>&2)";
}

asio::awaitable<Result<AddedSettings>> addMarrowgateSettings(std::string path, bool addRule, HookCommands hooks) {
  const std::optional<std::string>& wakeCommand = hooks.wake;
  Result<ClaudeSettings> read = readClaudeSettings(path);
  if (!read) co_return read.failure();
  ClaudeSettings settings = std::move(read.value());
  // A deny or ask rule ends the call only when the rule is the sole request. Asked for along with
  // hooks, the rule is left out and the hooks still go in.
  if (addRule && !wakeCommand && !hooks.registration && !hooks.terminalWait) {
    if (auto conflict = settings.blocked()) co_return *conflict;
  }
  // The four answers are taken before the first edit, so they speak of the file as it was read and
  // not of entries added below. They are also what the result reports. A part that is present or
  // unreadable counts as not needed.
  bool ruleNeeded = addRule && settings.rule() == MarrowgateRule::missing;
  bool hookNeeded = wakeCommand && settings.wakeHook() == WakeHook::missing;
  bool registerNeeded = hooks.registration && settings.registerHook() == WakeHook::missing;
  bool waitsNeeded = hooks.terminalWait && settings.terminalWaitHooks() == WakeHook::missing;
  // Nothing to add means no write, and no first copy either.
  if (!ruleNeeded && !hookNeeded && !registerNeeded && !waitsNeeded) co_return AddedSettings{};

  if (ruleNeeded) {
    json::object& permissions = objectAt(settings.object, "permissions");
    arrayAt(permissions, "allow").push_back(json::string(kAllowRule));
  }
  if (hookNeeded) arrayAt(objectAt(settings.object, "hooks"), "Stop").push_back(hookEntry(*wakeCommand));
  if (registerNeeded) {
    arrayAt(objectAt(settings.object, "hooks"), kRegisterHook.event).push_back(registerHookEntry(*hooks.registration));
  }
  if (waitsNeeded) {
    for (std::string_view event : kTerminalWaitEvents) {
      // One event without the hook is enough to get here, so those that have it are passed over
      // and do not get a second one.
      if (settings.hookState({event, kRegisterHook.program}) != WakeHook::missing) continue;
      arrayAt(objectAt(settings.object, "hooks"), event).push_back(registerHookEntry(*hooks.terminalWait, true));
    }
  }
  // Checked after the edits, which can deepen the object: a hook lies six levels down, through the
  // settings, the table, the event, the group, its list and the hook itself. The file is still
  // untouched at this point.
  if (util::depthOf(settings.object) > kDeepestWrite) {
    co_return Failure::unreadable(
        fmt::format("{} is nested too deeply to write back, so it was not changed. {}", path, kByHand));
  }
  auto written = co_await writeBack(settings);
  if (!written) {
    co_return Failure::io(fmt::format("{} It was not changed. {}", written.failure().message, kByHand));
  }
  co_return AddedSettings{ruleNeeded, hookNeeded, *written, registerNeeded, waitsNeeded};
}

asio::awaitable<Result<RemovedSettings>> removeMarrowgateSettings(std::string path, bool removeRule,
                                                                  HookCommands hookCommands) {
  Result<ClaudeSettings> read = readClaudeSettings(path);
  if (!read) {
    // Keeps the kind of the failure but replaces its text, because the advice that comes with
    // reading is about adding the rule.
    co_return Failure{read.failure().kind,
                      fmt::format("{} could not be read as Claude Code settings (a link, too large, not a JSON "
                                  "object, or rules of the wrong type), so nothing was removed from it. Remove "
                                  "\"mcp__marrowgate\", the Stop hook running orrin_wake and the hooks running "
                                  "orrin_register by hand.",
                                  path)};
  }
  ClaudeSettings settings = std::move(read.value());
  if (!settings.existed) co_return RemovedSettings{};
  bool ruleThere = removeRule && hasMarrowgateAllowRule(settings);
  // A count stays 0 when its command was not given, so a count above 0 is what permits the
  // dereferences further down.
  std::size_t hooks = hookCommands.wake ? wakeHooksRunning(settings, *hookCommands.wake) : 0;
  std::size_t registerHooks =
      hookCommands.registration ? hooksRunning(settings, kRegisterHook, *hookCommands.registration) : 0;
  std::size_t waitHooks = 0;
  for (std::string_view event : kTerminalWaitEvents) {
    if (hookCommands.terminalWait)
      waitHooks += hooksRunning(settings, {event, kRegisterHook.program}, *hookCommands.terminalWait);
  }
  if (!ruleThere && hooks == 0 && registerHooks == 0 && waitHooks == 0) co_return RemovedSettings{};

  if (ruleThere) {
    json::object& permissions = settings.object.at("permissions").get_object();
    json::array& allow = permissions.at("allow").get_array();
    allow.erase(std::remove_if(allow.begin(), allow.end(),
                               [](const json::value& v) { return v.is_string() && v.get_string() == kAllowRule; }),
                allow.end());
    // Permissions that held nothing but this rule vanish altogether, while a "deny" list beside it
    // keeps them in place.
    if (allow.empty()) permissions.erase("allow");
    if (permissions.empty()) settings.object.erase("permissions");
  }
  if (hooks > 0) removeHooks(settings.object, kWakeHook.event, *hookCommands.wake);
  if (registerHooks > 0) removeHooks(settings.object, kRegisterHook.event, *hookCommands.registration);
  for (std::string_view event : kTerminalWaitEvents) {
    // The count is a sum over the events, so each event is asked again: removeHooks would throw at
    // one that is not in the table. The sum is tested first because the command may be unset.
    if (waitHooks > 0 && hooksRunning(settings, {event, kRegisterHook.program}, *hookCommands.terminalWait) > 0) {
      removeHooks(settings.object, event, *hookCommands.terminalWait);
    }
  }
  // Removing adds no levels, but the file may have been read with more of them than are written.
  if (util::depthOf(settings.object) > kDeepestWrite) {
    co_return Failure::unreadable(
        fmt::format("{} is nested too deeply to write back, so nothing was removed from it.", path));
  }
  auto written = co_await writeBack(settings);
  if (!written) co_return Failure::io(written.failure().message + " Nothing was removed from it.");
  // The flag and the counts date from before the edits, so they tell what was taken out.
  co_return RemovedSettings{ruleThere, hooks, *written, registerHooks, waitHooks};
}

std::vector<std::string> readClaudeConfigFoldersFile(const std::string& path) {
  return readAppSettings(path).claudeConfigFolders;
}

}  // namespace marrowgate::claude
