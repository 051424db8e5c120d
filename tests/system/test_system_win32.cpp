/*
 * Gives the tests the same hold on the system through the Windows API. Arguments go from UTF-8 to
 * UTF-16, are quoted one by one and joined into the single command line that CreateProcessW takes.
 * A started program carries an open process handle: programEndsWithin may wait on it repeatedly,
 * and waitForProgram reads the exit code and closes it, so that call comes last and once. A start
 * that fails yields the id -1, which both of them check before touching the handle.
 */
#include "system/test_system.h"

#include <windows.h>

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <random>

namespace marrowgate::testing {

// An empty value removes the variable here, whereas on POSIX it stays set and empty.
void setVariable(const char* name, const char* value) { ::_putenv_s(name, value); }

// An empty value takes the variable away.
void unsetVariable(const char* name) { ::_putenv_s(name, ""); }

void setZone(const char* zone) {
  // The C runtime reads a zone as a name of three letters and the offset,
  // and has no rules for its daylight time: a quoted name is given a plain
  // one, and the rules are dropped.
  std::string text(zone);
  // A quoted name goes up to and including its ">": "<+03>-3" becomes "LOC-3".
  if (!text.empty() && text.front() == '<') text.replace(0, text.find('>') + 1, "LOC");
  // The rules begin at the first comma: "CET-1CEST,M3.5.0,M10.5.0/3" becomes "CET-1CEST". Without
  // a comma the text stays whole.
  text = text.substr(0, text.find(','));
  ::_putenv_s("TZ", text.c_str());
  ::_tzset();
}

void resetZone() {
  ::_putenv_s("TZ", "");
  ::_tzset();
}

bool daylightRulesCanBeSet() { return false; }

bool posixSystem() { return false; }

std::string rootPath(std::string_view relative) { return "C:/" + std::string(relative); }

bool makeNamedPipe(const std::string&) { return false; }

namespace {

std::wstring widen(const std::string& text) {
  // UTF-8 never has fewer bytes than the same text has UTF-16 units, so the byte count is room
  // enough; "é" takes two bytes and one unit.
  std::wstring wide(text.size(), L'\0');
  int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                     static_cast<int>(wide.size()));
  // Cut to what was written. The call returns 0 for an empty text or a failure, and the result is
  // then empty.
  wide.resize(static_cast<std::size_t>(std::max(length, 0)));
  return wide;
}

// An argument as the C runtime of the started program splits it again.
std::wstring quoted(const std::string& argument) {
  std::wstring wide = widen(argument);
  // Backslashes alone need no quoting, as they are special only before a quote. An empty argument
  // does need it, or it would vanish from the command line.
  if (!wide.empty() && wide.find_first_of(L" \t\"") == std::wstring::npos) return wide;
  std::wstring out = L"\"";
  // Backslashes are held back and counted, since how many to write depends on the character after
  // them.
  std::size_t slashes = 0;
  for (wchar_t c : wide) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Before a quote each backslash is doubled and one more escapes the quote, so one backslash
    // and a quote come out as three and the quote. Before anything else the count is unchanged.
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out.push_back(c);
  }
  out.append(slashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

}  // namespace

std::wstring commandLineOf(const std::vector<std::string>& arguments) {
  std::wstring line;
  // quoted never returns an empty text, so the line is empty for the first argument alone and no
  // space leads.
  for (const std::string& argument : arguments) line += (line.empty() ? L"" : L" ") + quoted(argument);
  return line;
}

StartedProgram startProgram(const std::vector<std::string>& arguments) {
  // CreateProcessW may write into the command line, so it needs a buffer of its own that can be
  // changed.
  std::wstring line = commandLineOf(arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  std::wstring program = widen(arguments[0]);
  if (::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &started) == 0) {
    return {};
  }
  ::CloseHandle(started.hThread);
  // The process handle stays open for the caller. While it is open, Windows keeps the exit code
  // and does not give the id to another process.
  return {reinterpret_cast<long long>(started.hProcess), static_cast<int>(started.dwProcessId)};
}

int waitForProgram(StartedProgram program) {
  HANDLE process = reinterpret_cast<HANDLE>(program.handle);
  if (program.id <= 0 || ::WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  // The code has to be read before the handle is closed.
  const bool read = ::GetExitCodeProcess(process, &code) != 0;
  ::CloseHandle(process);
  return read ? static_cast<int>(code) : -1;
}

StartedProgram startProgramWithFiles(const std::vector<std::string>& arguments, const std::string& input,
                                     const std::string& output, const std::string& error) {
  // The child can use these files as its standard streams only if their handles are inheritable,
  // which the TRUE asks for.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  auto open = [&](const std::string& path, DWORD access, DWORD disposition) {
    return ::CreateFileW(widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  // An input file must exist already, while the two output files are created or emptied.
  HANDLE in = open(input.empty() ? "NUL" : input, GENERIC_READ, OPEN_EXISTING);
  HANDLE out = open(output, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = open(error, GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  std::wstring program = widen(arguments[0]);
  std::wstring line = commandLineOf(arguments);
  PROCESS_INFORMATION started{};
  // TRUE passes the inheritable handles on; the standard handles named in startup depend on it.
  BOOL made = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &started);
  // The child has its own copies by now, so these are closed whether or not it started. A file
  // that could not be opened left no handle to close.
  for (HANDLE handle : {in, out, err}) {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
  if (made == 0) return {};
  ::CloseHandle(started.hThread);
  return {reinterpret_cast<long long>(started.hProcess), static_cast<int>(started.dwProcessId)};
}

bool programEndsWithin(StartedProgram program, std::chrono::milliseconds time) {
  if (program.id <= 0) return true;
  // Waiting does not use up the end of a process: a later waitForProgram still finds it ended and
  // reads its code.
  return ::WaitForSingleObject(reinterpret_cast<HANDLE>(program.handle), static_cast<DWORD>(time.count())) ==
         WAIT_OBJECT_0;
}

int runProgramWithFiles(const std::vector<std::string>& arguments, const std::string& input, const std::string& output,
                        const std::string& error) {
  return waitForProgram(startProgramWithFiles(arguments, input, output, error));
}

void endProcess(int id) {
  // Null means that the process could not be opened, for one because the id names none; there is
  // then nothing to end.
  HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return;
  ::TerminateProcess(process, 1);
  ::CloseHandle(process);
}

void stopThisProcess() { ::SuspendThread(::GetCurrentThread()); }

// The static is filled by the first call, so later calls return the same shell's id and start no
// other.
int anotherRunningProcessId() {
  // A command shell of this test's own, which waits for input on a pipe
  // nobody writes to: it runs until this process ends and its end of the
  // pipe closes.
  static const int shell = [] {
    // Both ends are created inheritable because the shell needs the reading one. The writing end
    // loses this again below: a shell holding it would keep its own input open and never see it
    // end.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE reading = nullptr, writing = nullptr;
    if (::CreatePipe(&reading, &writing, &inherit, 0) == 0) return -1;
    ::SetHandleInformation(writing, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = reading;
    startup.hStdOutput = startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    wchar_t folder[MAX_PATH] = {};
    ::GetSystemDirectoryW(folder, MAX_PATH);
    std::wstring program = std::wstring(folder) + L"\\cmd.exe";
    // With /k the shell stays and reads commands from its input instead of ending.
    std::wstring line = L"cmd.exe /q /k";
    PROCESS_INFORMATION started{};
    BOOL made = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                 nullptr, &startup, &started);
    ::CloseHandle(reading);
    if (made == 0) return -1;
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    // Closing the handles above does not end the shell. The writing end is left open on purpose,
    // since closing it would end the shell's input and so the shell.
    return static_cast<int>(started.dwProcessId);
  }();
  return shell;
}

int endedProcessId() {
  // The system's command shell, asked to end at once.
  char system[MAX_PATH] = {};
  ::GetSystemDirectoryA(system, MAX_PATH);
  StartedProgram program = startProgram({std::string(system) + "\\cmd.exe", "/c", "exit"});
  // Returns once the shell has ended, or at once with the id still -1 when it did not start.
  waitForProgram(program);
  return program.id;
}

std::string makeTempFolder() {
  // GetTempPathA ends its answer with a backslash, so the name can be added directly.
  char temporaries[MAX_PATH + 1] = {};
  if (::GetTempPathA(sizeof temporaries, temporaries) == 0) return {};
  std::random_device seed;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string folder = std::string(temporaries) + "marrowgate-test-" + std::to_string(seed());
    // Creating fails when the folder exists, so success means that it is new and empty.
    if (::CreateDirectoryA(folder.c_str(), nullptr) != 0) return folder;
    // Only a name already taken is worth another number; any other error ends the attempts with
    // the empty text.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
}

}  // namespace marrowgate::testing
