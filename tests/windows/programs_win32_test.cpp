// The programs as Windows runs them: orrin.exe and its other names as real
// processes, started by the quiet runner.
#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "core/base/time_format.h"
#include "core/store/board_file.h"
#include "quiet/quiet_runner.h"
#include "run_loop.h"
#include "system/test_system.h"
#include "temp_folder.h"

namespace marrowgate {
namespace {

using testing::TempFolder;

// Starts the built programs as separate processes and judges them by exit code, output and the
// files they leave. The run helper gathers lines through the quiet runner; the hook tests tie
// standard input, output and error to files instead, because they feed input and check the streams
// apart. Within a test, state passes from one program to the next through the board file or the
// sessions folder. Variables are set before the first program starts, since a child process takes
// its environment from this one.
struct Ran {
  std::uint32_t exitCode = 0;
  std::vector<std::string> lines;
};

// The program's path goes in front, because the runner takes the whole command as one list. A
// failure to run at all is reported here as a test failure, and the exit code then keeps its
// initial 0.
Ran run(const std::string& program, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), std::string(MARROWGATE_BIN_DIR) + "/" + program);
  Ran ran;
  auto done = testing::runLoop(runQuiet(arguments, [&](std::string_view line) { ran.lines.emplace_back(line); }));
  EXPECT_TRUE(done.ok()) << done.failure().message;
  if (done.ok()) ran.exitCode = done->exitCode;
  return ran;
}

TEST(WindowsPrograms, ACardGoesOnTheBoardAndOff) {
  TempFolder folder;
  const std::string store = folder.path() + "\\board.json";
  Ran registered = run("orrin.exe", {"--store", store, "register", "--project", "Plate", "--name", "Windows"});
  ASSERT_EQ(registered.exitCode, 0u);
  // The one line printed is the session's name, which add takes as --session. The Stop hook test
  // below sees "proj/main" for project proj and name main.
  ASSERT_EQ(registered.lines.size(), 1u);
  const std::string session = registered.lines[0];
  Ran added = run("orrin.exe", {"--store", store, "add", "--session", session, "--kind", "question", "--title",
                                "Ship it?", "--option", "Yes: ship", "--option", "No: wait"});
  ASSERT_EQ(added.exitCode, 0u);
  ASSERT_EQ(added.lines.size(), 1u);
  const std::string card = added.lines[0];
  EXPECT_EQ(run("orrin.exe", {"--store", store, "get", card}).exitCode, 3u) << "the question is still open";
  Ran listed = run("orrin.exe", {"--store", store, "list"});
  ASSERT_EQ(listed.lines.size(), 1u);
  // A listed line starts with the card's id; comparing just that many characters leaves the rest
  // of the line's layout free.
  EXPECT_EQ(listed.lines[0].substr(0, card.size()), card);
  EXPECT_NE(listed.lines[0].find("Ship it?"), std::string::npos);
  EXPECT_EQ(run("orrin.exe", {"--store", store, "remove", card}).exitCode, 0u);
  EXPECT_TRUE(run("orrin.exe", {"--store", store, "list"}).lines.empty());
  // The board file is the store's text form, line ends and all.
  std::ifstream file(store, std::ios::binary);
  // The stream is binary because text mode would turn a carriage return and line feed into a line
  // feed alone, and the checks below could not see a wrong line end.
  std::string text{std::istreambuf_iterator<char>(file), {}};
  EXPECT_TRUE(text.starts_with("{\n \"format\": \"marrowgate/1\"")) << text.substr(0, 40);
  EXPECT_TRUE(text.ends_with("}\n"));
}

TEST(WindowsPrograms, TheQuietRunnerRunsACommandAndPassesItsExitCode) {
  // There is no space before the ampersand because echo would print it, giving "hi " and not "hi".
  // The 4 is set by cmd.exe and has to come through the runner unchanged.
  Ran quiet = run("orrin_quiet.exe", {"--", "cmd.exe", "/c", "echo hi& exit /b 4"});
  EXPECT_EQ(quiet.exitCode, 4u);
  EXPECT_EQ(quiet.lines, (std::vector<std::string>{"hi"}));
}

TEST(WindowsPrograms, TheWindowedCopyIsMarkedForNoConsoleAndStillRuns) {
  // Reads the subsystem from the program file itself. The four bytes at 0x3C hold the offset of
  // the PE header, lowest byte first, so the loop starts at the highest: 80 00 00 00 gives 0x80.
  auto subsystemOf = [](const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(file), {}};
    std::uint32_t header = 0;
    for (int i = 3; i >= 0; --i) header = header << 8 | static_cast<unsigned char>(bytes.at(0x3C + i));
    // The field lies 92 bytes past the PE header's start: 4 for the signature, 20 for the file
    // header and 68 into the optional header, the same for 32-bit and 64-bit programs. A file too
    // short for it makes at() throw, which fails the test.
    return static_cast<unsigned char>(bytes.at(header + 92)) | static_cast<unsigned char>(bytes.at(header + 93)) << 8;
  };
  EXPECT_EQ(subsystemOf(std::string(MARROWGATE_BIN_DIR) + "/orrin_quietw.exe"), 2);  // the Windows GUI
  EXPECT_EQ(subsystemOf(std::string(MARROWGATE_BIN_DIR) + "/orrin_quiet.exe"), 3);   // the console
  // With no command to run, the program prints its usage and exits with 2. Receiving those lines
  // also shows that a program marked as windowed still writes to the runner's pipe.
  Ran usage = run("orrin_quietw.exe", {});
  EXPECT_EQ(usage.exitCode, 2u);
  ASSERT_FALSE(usage.lines.empty());
  EXPECT_TRUE(usage.lines[0].starts_with("Usage: orrin_quiet")) << usage.lines[0];
}

// A user folder named in any script: arguments and file names reach the
// system as the UTF-8 they are.
TEST(WindowsPrograms, AStoreInAFolderOfAnyNameIsThatFolder) {
  TempFolder folder;
  // The folder name is given as UTF-8 bytes: C3 A9 is U+00E9 and E6 9D B1 is U+6771. The folder
  // does not exist yet, so register has to create it.
  const std::string store = folder.path() + "\\caf\xc3\xa9 \xe6\x9d\xb1\\board.json";
  Ran registered = run("orrin.exe", {"--store", store, "register", "--project", "P", "--name", "\xc3\xa9t\xc3\xa9"});
  ASSERT_EQ(registered.exitCode, 0u) << (registered.lines.empty() ? "" : registered.lines[0]);
  WIN32_FIND_DATAW found{};
  // The search uses only the plain start of the name, so the system reports whatever was really
  // stored. A path read in the wrong code page would still begin with "caf" and then differ in the
  // comparison below.
  const std::wstring pattern = std::wstring(folder.path().begin(), folder.path().end()) + L"\\caf*";
  HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  ::FindClose(search);
  EXPECT_EQ(std::wstring(found.cFileName), L"caf\u00e9 \u6771");
  // The update's lock is gone with it: its removal names the same folder.
  const std::filesystem::path stored(std::wstring(folder.path().begin(), folder.path().end()) + L"\\caf\u00e9 \u6771");
  EXPECT_FALSE(std::filesystem::exists(stored / L"board.json.lock"));
  EXPECT_TRUE(std::filesystem::exists(stored / L"board.json"));
  std::ifstream file(stored / L"board.json");
  std::string text{std::istreambuf_iterator<char>(file), {}};
  EXPECT_NE(text.find("\"\xc3\xa9t\xc3\xa9\""), std::string::npos) << "the session's name as it was given";
}

// The details a file inspector shows, read as it reads them: the windowed
// copy has its own description.
TEST(WindowsPrograms, TheProgramsCarryTheirFileDetails) {
  for (const auto& [file, description] :
       {std::pair{L"orrin.exe", L"Marrowgate command-line programs"},
        std::pair{L"orrin_quietw.exe", L"Marrowgate quiet runner, with no console"}}) {
    SCOPED_TRACE(std::string(file, file + wcslen(file)));
    const std::wstring path = std::wstring(MARROWGATE_BIN_DIR_WIDE) + L"/" + file;
    DWORD ignored = 0;
    DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> details(size);
    ASSERT_NE(::GetFileVersionInfoW(path.c_str(), 0, size, details.data()), 0);
    // A missing detail gives an empty text, so it fails the comparison with a name or description.
    // As in any string query, the length includes the terminating zero, which is cut off.
    auto text = [&](const wchar_t* name) {
      void* value = nullptr;
      UINT length = 0;
      std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
      if (::VerQueryValueW(details.data(), key.c_str(), &value, &length) == 0 || length == 0) return std::wstring();
      return std::wstring(static_cast<const wchar_t*>(value), length - 1);
    };
    EXPECT_EQ(text(L"FileDescription"), description);
    EXPECT_EQ(text(L"ProductName"), L"Marrowgate");
    EXPECT_EQ(text(L"CompanyName"), L"Dovemarl LLC");
    EXPECT_EQ(text(L"OriginalFilename"), file);
    EXPECT_EQ(text(L"FileVersion"), MARROWGATE_VERSION_WIDE);
    void* fixed = nullptr;
    UINT length = 0;
    // A lone backslash asks for the fixed, binary part of the resource, which belongs to no
    // language. Its first field is the signature Windows defines for it, so a match shows that the
    // right block was found.
    ASSERT_NE(::VerQueryValueW(details.data(), L"\\", &fixed, &length), 0);
    EXPECT_EQ(static_cast<VS_FIXEDFILEINFO*>(fixed)->dwSignature, 0xFEEF04BDu);
  }
}

// The Stop hook as Claude Code starts it on Windows: the hook's input on
// standard input, the agent's process and session in its environment. It
// holds while nothing is due, and wakes the agent with the user's answer
// on standard error and exit code 2 once the window answers the question.
TEST(WindowsPrograms, TheStopHookWakesTheAgentWithTheAnswer) {
  TempFolder home;
  // The commands here have no --store, so MARROWGATE_HOME is what leads them and the hook to the
  // board.json in this folder. The session id is the same one that the hook's input gives below.
  testing::ScopedVariables variables({{"MARROWGATE_HOME", home.path()},
                                      {"CLAUDE_CODE_SESSION_ID", "agent-7"},
                                      {"CLAUDE_PID", std::to_string(testing::anotherRunningProcessId())}});
  ASSERT_EQ(run("orrin.exe", {"register", "--project", "proj", "--name", "main"}).lines,
            std::vector<std::string>{"proj/main"});
  Ran added = run("orrin.exe", {"add", "--session", "proj/main", "--kind", "question", "--title", "Ship it?",
                                "--option", "yes", "--option", "no"});
  ASSERT_EQ(added.lines.size(), 1u);
  const std::string card = added.lines[0];
  testing::writeFile(home / "hook-input.json", R"({"session_id":"agent-7","hook_event_name":"Stop"})");

  // The hook is started without waiting for its end, because the test has to change the board
  // while it runs.
  auto hook = testing::startProgramWithFiles({std::string(MARROWGATE_BIN_DIR) + "/orrin_wake.exe"},
                                             home / "hook-input.json", home / "out.txt", home / "err.txt");
  ASSERT_GT(hook.id, 0);
  bool watching = false;
  // Waits up to 500 times 20 ms, about 10 s, for the hook to log that it is watching. Answering
  // sooner could let it find the answer at its start, and waking from the wait would go untested.
  for (int i = 0; i < 500 && !watching; ++i) {
    watching =
        testing::readFile(home / "marrowgate.log").find("wake: watching 1 card(s) and screenshots of proj/main") !=
        std::string::npos;
    if (!watching) ::Sleep(20);
  }
  ASSERT_TRUE(watching) << testing::readFile(home / "marrowgate.log");
  // This check has to come before the update: the hook is still running with the question open, so
  // its later end can be put down to the answer.
  EXPECT_FALSE(testing::programEndsWithin(hook, std::chrono::milliseconds(300))) << "woke with nothing to tell";

  // As the window answers a question.
  BoardFile board(home / "board.json");
  // Status, answer and unread flag change in one update of a copied board, so the hook cannot read
  // an answered card that has no answer yet.
  auto answered = testing::runLoop(board.apply([&](const Board& before) -> Result<Board> {
    Board next = before;
    for (Card& c : next.cards.edit()) {
      if (c.id != card) continue;
      c.status = CardStatus::answered;
      c.answer = CardAnswer{"yes", std::nullopt, formatIsoLocal(DateTime::now())};
      c.unread = true;
    }
    return next;
  }));
  ASSERT_TRUE(answered.ok()) << answered.failure().message;
  // The 20 s are a limit, not a delay. Asserting the end first keeps waitForProgram below from
  // hanging on a hook that does not wake.
  ASSERT_TRUE(testing::programEndsWithin(hook, std::chrono::seconds(20)))
      << testing::readFile(home / "marrowgate.log") << testing::readFile(home / "err.txt");
  EXPECT_EQ(testing::waitForProgram(hook), 2);
  EXPECT_EQ(testing::readFile(home / "err.txt"),
            "Marrowgate: the user answered \"Ship it?\": yes (card " + card + ").\n");
  EXPECT_EQ(testing::readFile(home / "out.txt"), "");
  // The update above set unread to true, so false here means the hook wrote the board after
  // telling the agent.
  EXPECT_FALSE(board.read()->card(card)->unread) << "told once: the card is marked seen";
}

// orrin_register as a Claude Code hook on Windows: the messaging variables
// in its environment and the hook input on standard input give the
// session's registration file.
TEST(WindowsPrograms, TheRegisterHookWritesTheSessionFile) {
  TempFolder home;
  testing::ScopedVariables variables({{"MARROWGATE_HOME", home.path()},
                                      {"CLAUDE_CODE_MESSAGING_SOCKET", "\\\\.\\pipe\\claude-7"},
                                      {"CLAUDE_CODE_MESSAGING_TOKEN", "t0k"},
                                      {"CLAUDE_PROJECT_DIR", "C:\\work\\project"}});
  // Runs the hook to its end on the given input and returns its output. Both calls below use the
  // name main.1, so the second one rewrites the same session file.
  auto registering = [&](const std::string& input) {
    testing::writeFile(home / "input.json", input);
    const int code =
        testing::runProgramWithFiles({std::string(MARROWGATE_BIN_DIR) + "/orrin_register.exe", "--name", "main.1"},
                                     home / "input.json", home / "out.txt", home / "err.txt");
    EXPECT_EQ(code, 0) << testing::readFile(home / "err.txt");
    return testing::readFile(home / "out.txt");
  };
  EXPECT_EQ(registering(R"({"cwd":"C:\\work\\a","session_id":"x"})"), "registered main.1\n");
  const std::string file = home.path() + "\\sessions\\main.1.json";
  std::string record = testing::readFile(file);
  // The comparison stops at the opening quote of "at", because the time after it differs on each
  // run. Backslashes are doubled as JSON needs them: C:\work\a is stored as C:\\work\\a.
  EXPECT_TRUE(record.starts_with(
      R"({"socket":"\\\\.\\pipe\\claude-7","token":"t0k","cwd":"C:\\work\\a","name":"main.1","at":")"))
      << record;
  EXPECT_NE(record.find(R"("session_id":"x")"), std::string::npos) << record;
  // A cwd that is not a text falls back to the project folder.
  EXPECT_EQ(registering(R"({"cwd":42})"), "registered main.1\n");
  record = testing::readFile(file);
  EXPECT_NE(record.find(R"("cwd":"C:\\work\\project")"), std::string::npos) << record;
}

// A registration clears those of sessions that ended (their claude process
// gone, or their named pipe no longer served) or that it supersedes (the
// same pipe under a new session); a live one stays.
TEST(WindowsPrograms, TheRegisterHookClearsEndedAndSupersededRegistrations) {
  TempFolder home;
  // Pipe names are shared by the whole system and not kept in the scratch folder, so the process
  // id keeps runs apart. The same id also serves as a claude process that is surely running.
  const std::string pid = std::to_string(::GetCurrentProcessId());
  auto pipeName = [&](const std::string& name) { return "\\\\.\\pipe\\marrowgate-test-" + name + "-" + pid; };
  auto serve = [](const std::string& name) {
    const std::wstring wide(name.begin(), name.end());
    return ::CreateNamedPipeW(wide.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 4, 4096, 4096, 0, nullptr);
  };
  // Both pipes stay open until the hook has run; closing them sooner would make the live
  // registration look ended.
  HANDLE live = serve(pipeName("live")), fresh = serve(pipeName("new"));
  ASSERT_NE(live, INVALID_HANDLE_VALUE);
  ASSERT_NE(fresh, INVALID_HANDLE_VALUE);
  // Doubles each backslash for JSON. The search goes on two places later to step over the pair:
  // a\b is changed at 1 and searched again from 3. Going on from 2 would find the same backslash
  // again without end.
  auto escaped = [](std::string text) {
    for (std::size_t at = text.find('\\'); at != std::string::npos; at = text.find('\\', at + 2))
      text.insert(at, 1, '\\');
    return text;
  };
  auto record = [&](const std::string& pipe, const std::string& name, const std::string& claude) {
    return R"({"socket":")" + escaped(pipe) + R"(","token":"t","cwd":"C:\\w","name":")" + name +
           R"(","at":"x","claude_pid":")" + claude + R"("})";
  };
  const std::string ended = std::to_string(testing::endedProcessId());
  // Each record to be cleared has one reason to go: no-pipe names a pipe that was not opened,
  // dead-claude has a served pipe but an ended process, and cleared holds the pipe that the new
  // session registers. The live record has a served pipe and a running process.
  testing::writeFile(home / "sessions/no-pipe.json", record(pipeName("gone"), "no-pipe", pid));
  testing::writeFile(home / "sessions/dead-claude.json", record(pipeName("live"), "dead-claude", ended));
  testing::writeFile(home / "sessions/cleared.json", record(pipeName("new"), "cleared", pid));
  testing::writeFile(home / "sessions/live.json", record(pipeName("live"), "live", pid));
  testing::writeFile(home / "sessions/not-ours.json", "{not json");

  testing::ScopedVariables variables({{"MARROWGATE_HOME", home.path()},
                                      {"CLAUDE_CODE_MESSAGING_SOCKET", pipeName("new")},
                                      {"CLAUDE_CODE_MESSAGING_TOKEN", "t0k"},
                                      {"CLAUDE_PID", pid}});
  testing::writeFile(home / "input.json", R"({"session_id":"4b0f-aa","cwd":"C:\\w"})");
  const int code =
      testing::runProgramWithFiles({std::string(MARROWGATE_BIN_DIR) + "/orrin_register.exe", "--name", "4b0f"},
                                   home / "input.json", home / "out.txt", home / "err.txt");
  EXPECT_EQ(code, 0) << testing::readFile(home / "err.txt");
  EXPECT_EQ(testing::readFile(home / "out.txt"), "registered 4b0f\n");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(home / "sessions")) {
    left.push_back(entry.path().filename().string());
  }
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  // The new file is named after --name, 4b0f, and not after the session id 4b0f-aa. The file that
  // is not JSON stays as well.
  EXPECT_EQ(left, (std::vector<std::string>{"4b0f.json", "live.json", "not-ours.json"}));
  ::CloseHandle(live);
  ::CloseHandle(fresh);
}

}  // namespace
}  // namespace marrowgate
