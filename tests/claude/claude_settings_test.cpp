// Claude Code's settings file on a real disk: every refusal, and edits that
// change exactly the rule and the hook.
#include "claude/claude_settings.h"

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "util/json_write.h"

#include "process_run.h"
#include "run_loop.h"
#include "temp_folder.h"

namespace marrowgate::claude {
namespace {

using testing::runLoop;
using testing::slurp;
namespace fs = std::filesystem;

// Each refusal message the tests compare in full ends with this sentence, after "so it was not
// changed." The person can then still add the rule without the program's help.
constexpr std::string_view kByHand = "Add this line to its permissions.allow list by hand: \"mcp__marrowgate\"";
// Spelled as wakeHookCommand spells it, single quotes included; HookShapesAndCommands checks that
// the two are equal. The spelling matters because removal takes away an entry whose whole command
// matches, not one that merely names the program.
const std::string kWake = "'/home/you/.marrowgate/bin/orrin_wake'";
// The double quotes around the session variable must be escaped once this command stands in JSON,
// so the tests below build their expected text with util::writeJson and do not paste the command
// in. The 1>&2 moves the program's output to stderr.
const std::string kRegister = R"('/home/you/.marrowgate/bin/orrin_register' --name "$CLAUDE_CODE_SESSION_ID" 1>&2)";

// googletest builds a new fixture object for each test, so every test starts with its own folder
// and with no settings file in it until write or add makes one.
class Settings : public ::testing::Test {
 protected:
  // Replaces the whole file. Binary mode keeps the bytes as given, which the byte-for-byte
  // comparisons rely on, and the temporary stream closes at the end of its statement, so the text
  // is on disk before the next call reads it.
  std::string write(std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // The three commands go in the order wake, registration, waits. One left as nullopt asks for no
  // hook of that kind, so a test can look at one kind alone; rule says whether the allow rule is
  // wanted too.
  Result<AddedSettings> add(bool rule, std::optional<std::string> command,
                            std::optional<std::string> registration = std::nullopt,
                            std::optional<std::string> waits = std::nullopt) {
    return runLoop(addMarrowgateSettings(path, rule, {std::move(command), std::move(registration), std::move(waits)}));
  }
  // Takes the commands in the same order as add, so a test passes the same arguments to both to
  // undo exactly what it added.
  Result<RemovedSettings> remove(bool rule, std::optional<std::string> command,
                                 std::optional<std::string> registration = std::nullopt,
                                 std::optional<std::string> waits = std::nullopt) {
    return runLoop(
        removeMarrowgateSettings(path, rule, {std::move(command), std::move(registration), std::move(waits)}));
  }

  // Must stay above path: members are initialised in the order they are declared, and path is
  // built from folder.
  testing::TempFolder folder;
  std::string path = folder / "settings.json";
};

// Runs each unreadable text through add and remove, then tries the size limit from its allowed
// side, and last puts things at the path that are not plain files.
TEST_F(Settings, RefusesWhatItDoesNotUnderstandAndLeavesTheFileAlone) {
  struct Refusal {
    std::string text;
    std::string reason;
  };
  // The 8388609 spaces are 8 * 1024 * 1024 + 1 bytes, one over the limit. Spaces alone are not
  // valid JSON either, so getting the size message shows that the size is judged first. The 1e2 in
  // the last entry has to be refused as a number although its spelling is kept as written, as the
  // next test shows.
  const std::vector<Refusal> refusals = {
      {"{\"a\": 1", path + " is not valid JSON"},
      {"\xEF\xBB\xBF{}", path + " is not valid JSON"},
      {"{\"a\": \"\xFF\"}", path + " is not valid JSON"},
      {"[1, 2]", path + " does not hold a JSON object"},
      {R"({"permissions": []})", "\"permissions\" in " + path + " is not an object"},
      {R"({"permissions": {"allow": ["x", 3]}})", "\"permissions.allow\" in " + path + " is not a list of strings"},
      {R"({"permissions": {"deny": "mcp__marrowgate"}})",
       "\"permissions.deny\" in " + path + " is not a list of strings"},
      {std::string(8388609, ' '), path + " is larger than 8 MB"},
      // One of the two would be lost in the writing back.
      {R"({"model": "opus", "model": "sonnet"})", path + " has a key twice in one object"},
      {R"({"env": {"A": "1", "B": "2", "A": "3"}})", path + " has a key twice in one object"},
      {R"({"permissions": {"allow": ["x", 1e2]}})", "\"permissions.allow\" in " + path + " is not a list of strings"},
  };
  for (const auto& refusal : refusals) {
    write(refusal.text);
    // The refusal is the same whether or not the rule was asked for: with rule false the message
    // still ends with the advice to add it by hand.
    for (bool rule : {true, false}) {
      auto added = add(rule, kWake);
      ASSERT_FALSE(added.ok());
      EXPECT_EQ(added.failure(),
                Failure::unreadable(fmt::format("{}, so it was not changed. {}", refusal.reason, kByHand)));
    }
    // For a removal only the kind of failure is fixed here; its wording is left open.
    auto removed = remove(true, kWake);
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.failure().kind, FailureKind::unreadable);
    // By now two adds and one remove have been refused, and the file must still hold the very
    // bytes that were written.
    EXPECT_EQ(slurp(path), refusal.text) << "a refused edit changed the file";
  }
  // Exactly 8 MB is read.
  write("{}" + std::string(8388606, ' '));
  // Two bytes of "{}" and 8388606 spaces make 8388608, the limit itself, so the limit is
  // inclusive. Blanks after the object are valid JSON, which leaves the size as the one thing
  // tested.
  EXPECT_TRUE(readClaudeSettings(path).ok());

  // Links and folders.
  fs::remove(path);
  std::ofstream(folder / "real.json") << "{}";
  // The target is a valid empty object, so nothing but the link itself can be the reason for the
  // refusal. The target is read again afterwards to show that the edit did not go through the
  // link.
  fs::create_symlink(folder / "real.json", path);
  EXPECT_EQ(add(true, kWake).failure().message, fmt::format("{} is a link, so it was not changed. {}", path, kByHand));
  EXPECT_EQ(slurp(folder / "real.json"), "{}");
  fs::remove(path);
  // The link has to be removed first, since a folder cannot be made where something else already
  // has the name.
  fs::create_directory(path);
  EXPECT_EQ(add(true, kWake).failure().message,
            fmt::format("{} is not a file, so it was not changed. {}", path, kByHand));
}

TEST_F(Settings, NumbersAndTextsTheSystemDoesNotUseStayAsWritten) {
  const std::string kept =
      R"({"a": [1e400, 123456789012345678901234567890, 1e2, -0, 1E5, 0.10], "b": "\ud800x\\ud800"})";
  write(kept);
  ASSERT_TRUE(add(true, kWake).ok());
  const std::string text = slurp(path);
  for (std::string_view number : {"1e400", "123456789012345678901234567890", "1e2", "-0", "1E5", "0.10"}) {
    // The file is written back with one array element to a line, so a number is followed by a
    // comma, except 0.10, which is last and is followed by the line end. Checking that next
    // character catches a number that was written with extra digits.
    EXPECT_NE(text.find(std::string(number) + (number == "0.10" ? "\n" : ",")), std::string::npos) << number << text;
  }
  EXPECT_NE(text.find(R"("b": "\ud800x\\ud800")"), std::string::npos) << text;
  ASSERT_TRUE(remove(true, kWake).ok());
  // The file now has the indented layout and kept is a single line, so both are parsed and written
  // compactly before they are compared.
  EXPECT_EQ(util::writeJson(util::parseStoredJson(slurp(path)).value),
            util::writeJson(util::parseStoredJson(kept).value));
}

TEST_F(Settings, AddsToAMissingFileAndRemovesAgain) {
  auto added = add(true, kWake);
  ASSERT_TRUE(added.ok()) << added.failure().message;
  EXPECT_TRUE(added->rule && added->hook);
  // There was no old file, so there was nothing to copy.
  EXPECT_FALSE(added->backup.has_value());
  // The exact text fixes the layout: two spaces of indent, permissions before hooks, and a line
  // end after the last brace.
  EXPECT_EQ(slurp(path), R"({
  "permissions": {
    "allow": [
      "mcp__marrowgate"
    ]
  },
  "hooks": {
    "Stop": [
      {
        "hooks": [
          {
            "type": "command",
            "command": "'/home/you/.marrowgate/bin/orrin_wake'",
            "asyncRewake": true,
            "timeout": 86400
          }
        ]
      }
    ]
  }
}
)");
  auto settings = readClaudeSettings(path).value();
  EXPECT_EQ(settings.rule(), MarrowgateRule::allowed);
  EXPECT_EQ(settings.wakeHook(), WakeHook::present);
  // wakeHook says whether some wake hook is there; this counts the entries that run exactly the
  // given command.
  EXPECT_EQ(wakeHooksRunning(settings, kWake), 1u);

  // Nothing more to add: the file is not touched.
  auto again = add(true, kWake);
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again->rule || again->hook);

  auto removed = remove(true, kWake);
  ASSERT_TRUE(removed.ok());
  EXPECT_TRUE(removed->rule);
  EXPECT_EQ(removed->hooks, 1u);
  // The copy is made now and not by the first add, because this is the first change to a file that
  // already existed.
  EXPECT_EQ(removed->backup, path + ".marrowgate-backup");
  // Removal also drops what it leaves empty: the allow list and permissions, then the hook group,
  // the Stop list and hooks. The file itself stays, as an empty object.
  EXPECT_EQ(slurp(path), "{}\n");

  fs::remove(path);
  // Removing from a missing file succeeds with nothing removed, and must not create the file.
  auto nothing = remove(true, kWake);
  ASSERT_TRUE(nothing.ok());
  EXPECT_FALSE(nothing->rule);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(Settings, KeepsTheUsersOwnEntriesAndTheFirstCopy) {
  // The json delimiter is needed because the text holds Bash(ls)", whose bracket and quote would
  // end a plain raw string.
  const std::string original = R"json({"model": "opus", "permissions": {"allow": ["Bash(ls)"], "defaultMode": "plan"},
 "hooks": {"Stop": [{"matcher": "", "hooks": [{"type": "command", "command": "notify-send done"},
  {"type": "command", "command": "'/opt/orrin_wake' --timeout 60"}]}], "PreToolUse": []}, "x": {"y": [1.5, null]}})json";
  write(original);
  EXPECT_EQ(readClaudeSettings(path)->wakeHook(), WakeHook::present);  // a wake hook with arguments counts

  // The hook is present already, so only the rule is added.
  auto added = add(true, kWake);
  ASSERT_TRUE(added.ok());
  EXPECT_TRUE(added->rule);
  EXPECT_FALSE(added->hook);
  std::string backup = path + ".marrowgate-backup";
  EXPECT_EQ(added->backup, backup);
  // The copy holds the original bytes, line breaks and spacing included, and not a rewritten form
  // of the JSON.
  EXPECT_EQ(slurp(backup), original);
  // The rule goes after the user's own entry, and defaultMode still follows allow, so neither the
  // list nor the keys are reordered.
  EXPECT_NE(
      slurp(path).find("\"allow\": [\n      \"Bash(ls)\",\n      \"mcp__marrowgate\"\n    ],\n    \"defaultMode\""),
      std::string::npos)
      << slurp(path);

  // Removing takes the rule only: the other command runs orrin_wake with
  // arguments, which is not the installed command.
  auto removed = remove(true, kWake);
  ASSERT_TRUE(removed.ok());
  EXPECT_TRUE(removed->rule);
  EXPECT_EQ(removed->hooks, 0u);
  // A copy exists from the add, so this change makes none and reports none. Replacing it would
  // lose the file as it was before the first edit.
  EXPECT_FALSE(removed->backup.has_value()) << "the first copy was overwritten";
  EXPECT_EQ(slurp(backup), original);
  auto after = readClaudeSettings(path).value();
  // The layout has changed for good, so the parsed contents are compared: after an add and a
  // remove they equal the original.
  EXPECT_EQ(after.object, readClaudeSettings(backup).value().object);
}

TEST_F(Settings, RemovesOnlyTheWakeHookFromAGroup) {
  write(R"({"hooks": {"Stop": [{"hooks": [{"type": "command", "command": "say hi"}, {"type": "command",
 "command": "'/home/you/.marrowgate/bin/orrin_wake'"}]}, {"hooks": []}]}})");
  // The first group stays because "say hi" is still in it. The second had an empty hooks list
  // before the edit and stays as well: removal clears away what it emptied itself, not what it
  // found empty.
  auto removed = remove(false, kWake);
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(removed->hooks, 1u);
  EXPECT_EQ(util::writeJson(readClaudeSettings(path)->object),
            R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"say hi"}]},{"hooks":[]}]}})");

  // An empty Stop list is readable, and the new group goes into it. After the removal the list is
  // empty through our own edit, so it goes too, and the file ends as {} and not with the empty
  // list it began with.
  write(R"({"hooks": {"Stop": []}})");
  ASSERT_TRUE(add(false, kWake).ok());
  auto settings = readClaudeSettings(path).value();
  EXPECT_EQ(settings.object.at("hooks").at("Stop").as_array().size(), 1u);
  ASSERT_TRUE(remove(false, kWake).ok());
  EXPECT_EQ(slurp(path), "{}\n");
}

// The SessionStart hook goes beside the user's own, and only the entry that
// runs exactly the installed command is taken away again.
TEST_F(Settings, AddsAndRemovesTheRegisterHookBesideTheUsersOwn) {
  // Detection goes by the program's name, whatever its folder and arguments, so an orrin_register
  // installed elsewhere keeps a second one from being added.
  write(R"({"hooks": {"SessionStart": [{"matcher": "startup", "hooks": [{"type": "command", "command": "echo hi"}]},
 {"hooks": [{"type": "command", "command": "'/opt/orrin_register' --name me"}]}]}})");
  EXPECT_EQ(readClaudeSettings(path)->registerHook(), WakeHook::present);  // another orrin_register counts
  write(
      R"({"hooks": {"SessionStart": [{"matcher": "startup", "hooks": [{"type": "command", "command": "echo hi"}]}]}})");
  EXPECT_EQ(readClaudeSettings(path)->registerHook(), WakeHook::missing);

  auto added = add(true, kWake, kRegister);
  ASSERT_TRUE(added.ok()) << added.failure().message;
  EXPECT_TRUE(added->rule && added->hook && added->registerHook);
  auto settings = readClaudeSettings(path).value();
  EXPECT_EQ(settings.registerHook(), WakeHook::present);
  // writeJson gives the command with a quote at each end. The literal before it already ends in
  // the opening quote, so substr(1) drops that one and keeps the closing one. The hook goes into a
  // group of its own with no matcher, since joining the user's group would tie it to "startup".
  EXPECT_EQ(util::writeJson(settings.object.at("hooks").at("SessionStart")),
            R"([{"matcher":"startup","hooks":[{"type":"command","command":"echo hi"}]},)"
            R"({"hooks":[{"type":"command","command":")" +
                util::writeJson(boost::json::string(kRegister)).substr(1) + R"(,"timeout":30}]}])");
  EXPECT_FALSE(add(true, kWake, kRegister)->registerHook);

  auto removed = remove(true, kWake, kRegister);
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(removed->hooks, 1u);
  EXPECT_EQ(removed->registerHooks, 1u);
  // The Stop list went with its last entry, while SessionStart stays because the user's group is
  // still in it.
  EXPECT_EQ(util::writeJson(readClaudeSettings(path)->object),
            R"({"hooks":{"SessionStart":[{"matcher":"startup","hooks":[{"type":"command","command":"echo hi"}]}]}})");
}

// The same command at the events of a session's waits, in the background,
// each beside the user's own hooks of the event; only ours go again.
TEST_F(Settings, AddsAndRemovesTheTerminalWaitHooksAtEachEvent) {
  write(R"({"hooks": {"Notification": [{"hooks": [{"type": "command", "command": "notify-send waiting"}]}],
 "PostToolUse": [{"hooks": [{"type": "command", "command": "'/opt/orrin_register' --name me"}]}]}})");
  // One event already runs an orrin_register, yet the answer is missing: the hooks count as
  // present once each of the events has one.
  EXPECT_EQ(readClaudeSettings(path)->terminalWaitHooks(), WakeHook::missing);
  // The register command is passed in the fourth place, so it goes to the events of the waits and
  // not to SessionStart.
  auto added = add(false, std::nullopt, std::nullopt, kRegister);
  ASSERT_TRUE(added.ok()) << added.failure().message;
  EXPECT_TRUE(added->terminalWaitHooks);
  auto settings = readClaudeSettings(path).value();
  EXPECT_EQ(settings.terminalWaitHooks(), WakeHook::present);
  // Same splice as in the test above, but with async set, which the SessionStart entry does not
  // have.
  const std::string ours = R"({"hooks":[{"type":"command","command":")" +
                           util::writeJson(boost::json::string(kRegister)).substr(1) +
                           R"(,"async":true,"timeout":30}]})";
  EXPECT_EQ(util::writeJson(settings.object.at("hooks").at("Notification")),
            R"([{"hooks":[{"type":"command","command":"notify-send waiting"}]},)" + ours + "]");
  // An event that already runs an orrin_register is left as it is.
  EXPECT_EQ(settings.object.at("hooks").at("PostToolUse").as_array().size(), 1u);
  // These two events had no list before, so our group is the only one in each.
  for (std::string_view event : {"UserPromptSubmit", "Stop"}) {
    EXPECT_EQ(util::writeJson(settings.object.at("hooks").at(event)), "[" + ours + "]") << event;
  }
  EXPECT_FALSE(add(false, std::nullopt, std::nullopt, kRegister)->terminalWaitHooks);

  auto removed = remove(false, std::nullopt, std::nullopt, kRegister);
  ASSERT_TRUE(removed.ok());
  // Three are ours: Notification, UserPromptSubmit and Stop. The entry at PostToolUse runs another
  // command, so it is neither counted nor removed.
  EXPECT_EQ(removed->terminalWaitHooks, 3u);
  EXPECT_EQ(util::writeJson(readClaudeSettings(path)->object),
            R"({"hooks":{"Notification":[{"hooks":[{"type":"command","command":"notify-send waiting"}]}],)"
            R"("PostToolUse":[{"hooks":[{"type":"command","command":"'/opt/orrin_register' --name me"}]}]}})");
}

TEST_F(Settings, DenyAndAskRulesBlockTheRule) {
  // The pattern names the server's tools and not the bare server, and it still counts as denying
  // the rule.
  write(R"({"permissions": {"deny": ["mcp__marrowgate__*"]}})");
  auto settings = readClaudeSettings(path).value();
  EXPECT_EQ(settings.rule(), MarrowgateRule::denied);
  // The rule is the only thing asked for here, so a blocked rule fails the whole call. Below, with
  // a hook to add as well, the call succeeds, adds the hook and reports the rule as not added.
  auto refused = add(true, std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.failure().kind, FailureKind::conflict);
  EXPECT_EQ(refused.failure().message,
            "A deny rule in " + path +
                " covers mcp__marrowgate, so the allow rule was not added and Marrowgate's tools stay denied. Remove "
                "that rule to allow them.");
  auto hookOnly = add(true, kWake);
  ASSERT_TRUE(hookOnly.ok());
  EXPECT_FALSE(hookOnly->rule);
  EXPECT_TRUE(hookOnly->hook);

  // With the same rule in both lists, ask wins over allow, and blocked() reports it as a conflict.
  write(R"({"permissions": {"ask": ["mcp__marrowgate"], "allow": ["mcp__marrowgate"]}})");
  EXPECT_EQ(readClaudeSettings(path)->rule(), MarrowgateRule::asked);
  EXPECT_EQ(readClaudeSettings(path)->blocked()->kind, FailureKind::conflict);
}

TEST_F(Settings, HookShapesAndCommands) {
  // The split matters to callers: missing means a hook can be added, unreadable means the shape is
  // unknown and must be left alone. An entry without a type that runs another command is still
  // readable, so it counts as missing.
  const std::vector<std::pair<std::string, WakeHook>> shapes = {
      {R"({})", WakeHook::missing},
      {R"({"hooks": {}})", WakeHook::missing},
      {R"({"hooks": []})", WakeHook::unreadable},
      {R"({"hooks": {"Stop": {}}})", WakeHook::unreadable},
      {R"({"hooks": {"Stop": [{"hooks": "x"}]}})", WakeHook::unreadable},
      {R"({"hooks": {"Stop": [{"hooks": [1]}]}})", WakeHook::unreadable},
      {R"({"hooks": {"Stop": [{"hooks": [{"command": "other"}]}]}})", WakeHook::missing},
  };
  for (const auto& [text, state] : shapes) {
    write(text);
    EXPECT_EQ(readClaudeSettings(path)->wakeHook(), state) << text;
  }
  // An unreadable hooks value does not fail the call: it reports that no hook was added and leaves
  // the bytes as they were.
  write(R"({"hooks": []})");
  auto refusedHook = add(false, kWake);
  ASSERT_TRUE(refusedHook.ok());
  EXPECT_FALSE(refusedHook->hook);
  EXPECT_EQ(slurp(path), R"({"hooks": []})");

  EXPECT_EQ(wakeHookCommand("/home/you/.marrowgate/bin/orrin_wake"), kWake);
}

// The hook command as the shell runs it names the program, whatever the home
// folder's name holds.
TEST(WakeHookCommand, RunsFromAnyFolderName) {
  // Each name breaks some simpler quoting: an apostrophe ends a single-quoted string, $HOME and
  // backticks expand inside double quotes, and blanks, tabs and line ends split an unquoted word.
  for (std::string name :
       {"plain", "with space", "o'neil", "back\\slash", "quote\"d", "$HOME`x`", "tab\tand\nline", "'", "\\'\\"}) {
    testing::TempFolder home;
    std::string folder = home / name;
    fs::create_directories(folder);
    std::string program = folder + "/orrin_wake";
    // The script prints the path it was started by, so the output matches only if the shell got
    // every character of the name back.
    std::ofstream(program) << "#!/bin/sh\necho ran \"$0\"\n";
    fs::permissions(program, fs::perms::owner_all);
    auto run = testing::runProcess("/bin/sh", {"-c", wakeHookCommand(program)});
    EXPECT_EQ(run.out, "ran " + program + "\n") << name;
  }
}

// The register hook's command hands the program Claude Code's session id as
// the name, and keeps its line from the output Claude Code gives the model.
TEST(RegisterHookCommand, NamesTheSessionAndKeepsTheOutputFromTheModel) {
  testing::TempFolder home;
  std::string program = home / "it's here/orrin_register";
  fs::create_directories(fs::path(program).parent_path());
  std::ofstream(program) << "#!/bin/sh\necho \"$1=$2\"\n";
  fs::permissions(program, fs::perms::owner_all);
  // The variable is set in a command of its own. Written as a prefix to the program's command, it
  // would be set only after the shell had expanded $CLAUDE_CODE_SESSION_ID. The value holds a
  // blank and $x to show that it arrives as one argument and is not expanded again.
  std::string command = "CLAUDE_CODE_SESSION_ID='4b0f-1 $x' && " + registerHookCommand(program);
  auto run = testing::runProcess("/bin/sh", {"-c", command});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "--name=4b0f-1 $x\n");
}

TEST_F(Settings, TooDeepToWriteBack) {
  // The 1200 nested arrays are valid JSON, so the refusal has to name the depth and not call the
  // text invalid.
  std::string deep = "{\"a\":" + std::string(1200, '[') + std::string(1200, ']') + "}";
  write(deep);
  auto added = add(true, kWake);
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.failure(), Failure::unreadable(fmt::format(
                                 "{} is nested too deeply to write back, so it was not changed. {}", path, kByHand)));
  EXPECT_EQ(slurp(path), deep);
}

TEST(ConfigFolders, FromTheEnvironmentAndTheAppsList) {
  EXPECT_EQ(claudeConfigFolder({{"CLAUDE_CONFIG_DIR", "/c"}, {"HOME", "/h"}}), "/c");
  // A variable that is set but empty counts as not set, so HOME decides.
  EXPECT_EQ(claudeConfigFolder({{"CLAUDE_CONFIG_DIR", ""}, {"HOME", "/h"}}), "/h/.claude");
  EXPECT_EQ(claudeSettingsFile({{"HOME", "/h"}}).value(), "/h/.claude/settings.json");
  EXPECT_EQ(claudeSettingsFile({}).failure(),
            Failure::invalid("Neither CLAUDE_CONFIG_DIR nor HOME is set, so Claude Code's settings file cannot be "
                             "found. Add this line to its permissions.allow list by hand: \"mcp__marrowgate\""));

  testing::TempFolder folder;
  std::string file = folder / "settings.json";
  EXPECT_TRUE(readClaudeConfigFoldersFile(file).empty());
  // Of the thirteen entries eight come through. "relative" and "/c/../d" are dropped for their
  // form, 7 for not being a string, and "/A/ONE" for being "/a/one" in other letter case. That
  // leaves nine, and "/9" falls to the limit of eight.
  std::ofstream(file) << R"({"claude_config_folders": ["/a/one", "relative", "/A/ONE", 7, "/b", "/c/../d",
    "/3", "/4", "/5", "/6", "/7", "/8", "/9"]})";
  EXPECT_EQ(readClaudeConfigFoldersFile(file),
            (std::vector<std::string>{"/a/one", "/b", "/3", "/4", "/5", "/6", "/7", "/8"}));
  // A single string in place of the list gives no folders; it is not taken as a list of one.
  std::ofstream(file) << R"({"claude_config_folders": "/a"})";
  EXPECT_TRUE(readClaudeConfigFoldersFile(file).empty());
}

}  // namespace
}  // namespace marrowgate::claude
