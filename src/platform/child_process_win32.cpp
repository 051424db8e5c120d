#include "platform/child_process.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <memory>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/win32_support.h"

namespace marrowgate::platform {

namespace {

using win32::Handle;
using win32::widen;

// The process's and the job's handles, kept in the header's integers.
HANDLE handleFrom(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
std::intptr_t valueOf(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// An argument as the usual command-line parser of a Windows program reads
// it back.
std::wstring quoteArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

bool endsWithIgnoringCase(const std::string& text, std::string_view end) {
  if (text.size() < end.size()) return false;
  for (std::size_t i = 0; i < end.size(); ++i) {
    if (std::towlower(static_cast<unsigned char>(text[text.size() - end.size() + i])) !=
        std::towlower(static_cast<unsigned char>(end[i]))) {
      return false;
    }
  }
  return true;
}

bool isBatchFile(const std::string& program) {
  return endsWithIgnoringCase(program, ".cmd") || endsWithIgnoringCase(program, ".bat");
}

// The command line of a program; a batch file runs in the command shell,
// whose own reading of a line no quoting can make safe for every text, so
// an argument with one of its special characters is refused.
std::optional<std::wstring> commandLineOf(const std::string& program, const std::vector<std::string>& arguments) {
  std::wstring line = quoteArgument(widen(program));
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (isBatchFile(program) && arguments[i].find_first_of("%!^&|<>\"\r\n") != std::string::npos) return std::nullopt;
    line += L" " + quoteArgument(widen(arguments[i]));
  }
  if (!isBatchFile(program)) return line;
  return L"/d /s /c \"" + line + L"\"";
}

std::wstring commandShell() {
  wchar_t folder[MAX_PATH] = {};
  ::GetSystemDirectoryW(folder, MAX_PATH);
  return std::wstring(folder) + L"\\cmd.exe";
}

std::wstring upperCase(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// The environment block: "name=value" entries in UTF-16, ordered by their
// upper-case names, each ended by a zero, and one more zero at the end.
std::wstring environmentBlock(const Environment& environment) {
  std::vector<std::pair<std::wstring, std::wstring>> entries;
  for (const auto& [name, value] : environment) entries.emplace_back(widen(name), widen(value));
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return upperCase(a.first) < upperCase(b.first); });
  std::wstring block;
  for (const auto& [name, value] : entries) {
    block += name + L"=" + value;
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

std::optional<std::string> pathOf(const Environment& environment) {
  // Windows names its variables without regard to letter case.
  for (const auto& [name, value] : environment) {
    if (upperCase(widen(name)) == L"PATH") return value;
  }
  return std::nullopt;
}

bool isFile(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<std::string> firstFileOf(const std::string& stem) {
  for (const std::string& name : commandFileNames(stem)) {
    if (isFile(name)) return name;
  }
  return std::nullopt;
}

// Inherits exactly the given handles, never another run's pipe that
// happens to be inheritable at the same moment.
class InheritedHandles {
 public:
  explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_ = std::make_unique<char[]>(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    ready_ = ::InitializeProcThreadAttributeList(list_, 1, 0, &size) != 0 &&
             ::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                         handles_.size() * sizeof(HANDLE), nullptr, nullptr) != 0;
  }
  ~InheritedHandles() {
    if (ready_) ::DeleteProcThreadAttributeList(list_);
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;
  bool ready() const { return ready_; }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::unique_ptr<char[]> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool ready_ = false;
};

Handle openInherited(const wchar_t* path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return Handle(::CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

std::optional<std::string> findProgramOnPath(const std::string& name, const Environment& environment) {
  if (name.empty()) return std::nullopt;
  if (name.find_first_of("\\/:") != std::string::npos) return firstFileOf(name);
  const std::string path = pathOf(environment).value_or("");
  std::string_view folders = path;
  while (!folders.empty()) {
    std::size_t cut = folders.find(kSearchPathSeparator);
    std::string folder(folders.substr(0, cut));
    folder.erase(std::remove(folder.begin(), folder.end(), '"'), folder.end());
    if (!folder.empty()) {
      if (auto found = firstFileOf(joinPath(folder, name))) return found;
    }
    if (cut == std::string_view::npos) break;
    folders.remove_prefix(cut + 1);
  }
  return std::nullopt;
}

QuietChild::~QuietChild() {
  if (pid_ > 0) endTree();
  if (output_ != -1) ::CloseHandle(win32::handleFromInt(output_));
  if (exitSignal_ != -1) ::CloseHandle(win32::handleFromInt(exitSignal_));
}

std::optional<QuietChild::StartFailure> QuietChild::start(const std::vector<std::string>& arguments,
                                                          const Environment& environment,
                                                          const std::optional<std::string>& workingFolder, bool sweep) {
  if (arguments.empty()) return StartFailure{false, ERROR_BAD_ARGUMENTS};
  sweep_ = sweep;
  std::optional<std::string> program = findProgramOnPath(arguments.front(), environment);
  if (!program) return StartFailure{false, ERROR_FILE_NOT_FOUND};
  std::optional<std::wstring> line = commandLineOf(*program, arguments);
  if (!line) return StartFailure{false, ERROR_BAD_ARGUMENTS};

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE reading = nullptr, writing = nullptr;
  if (::CreatePipe(&reading, &writing, &inherit, 0) == 0) {
    return StartFailure{true, static_cast<int>(::GetLastError())};
  }
  Handle readEnd(reading), writeEnd(writing);
  ::SetHandleInformation(reading, HANDLE_FLAG_INHERIT, 0);
  Handle nullInput = openInherited(L"NUL", GENERIC_READ, OPEN_EXISTING);

  std::vector<HANDLE> passed = {writing};
  if (nullInput.valid()) passed.push_back(nullInput.get());
  InheritedHandles handles(passed);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdInput = nullInput.valid() ? nullInput.get() : nullptr;
  startup.StartupInfo.hStdOutput = writing;
  startup.StartupInfo.hStdError = writing;
  startup.lpAttributeList = handles.ready() ? handles.get() : nullptr;

  std::wstring block = environmentBlock(environment);
  std::wstring application = isBatchFile(*program) ? commandShell() : widen(*program);
  std::wstring folder = workingFolder ? widen(*workingFolder) : std::wstring();
  PROCESS_INFORMATION started{};
  const DWORD flags = CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW |
                      (handles.ready() ? EXTENDED_STARTUPINFO_PRESENT : 0);
  BOOL made = ::CreateProcessW(application.c_str(), line->data(), nullptr, nullptr, TRUE, flags, block.data(),
                               workingFolder ? folder.c_str() : nullptr, &startup.StartupInfo, &started);
  DWORD code = made != 0 ? 0 : ::GetLastError();
  writeEnd.close();
  nullInput.close();
  if (made == 0) return StartFailure{false, static_cast<int>(code)};

  // The tree goes into a job that ends every process in it when it is
  // closed, this process's end included; without one, only the process
  // itself can be ended. A program started detached on purpose (asking to
  // break away from the job, as startDetachedProcess does: the app the
  // installer starts) may leave it; every other child stays in the tree.
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    if (::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) == 0 ||
        ::AssignProcessToJobObject(job, started.hProcess) == 0) {
      ::CloseHandle(job);
      job = nullptr;
    }
  }
  ::ResumeThread(started.hThread);
  ::CloseHandle(started.hThread);

  HANDLE ended = nullptr;
  ::DuplicateHandle(::GetCurrentProcess(), started.hProcess, ::GetCurrentProcess(), &ended, SYNCHRONIZE, FALSE, 0);
  pid_ = static_cast<int>(started.dwProcessId);
  process_ = valueOf(started.hProcess);
  tree_ = valueOf(job);
  output_ = win32::intFromHandle(readEnd.release());
  exitSignal_ = ended != nullptr ? win32::intFromHandle(ended) : -1;
  return std::nullopt;
}

bool QuietChild::ended() {
  if (collected_ || pid_ <= 0) return true;
  if (::WaitForSingleObject(handleFrom(process_), 0) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  if (::GetExitCodeProcess(handleFrom(process_), &code) != 0) exitCode_ = code;
  collected_ = true;
  return true;
}

void QuietChild::endTree() {
  if (pid_ <= 0) return;
  // The job holds the tree, also the processes that left the output pipe.
  if (tree_ != 0 && sweep_) {
    ::TerminateJobObject(handleFrom(tree_), 1);
  } else if (!collected_) {
    ::TerminateProcess(handleFrom(process_), 1);
  }
  if (!collected_) {
    ::WaitForSingleObject(handleFrom(process_), INFINITE);
    DWORD code = 0;
    if (::GetExitCodeProcess(handleFrom(process_), &code) != 0) exitCode_ = code;
    collected_ = true;
  }
  ::CloseHandle(handleFrom(process_));
  process_ = 0;
  if (tree_ != 0) ::CloseHandle(handleFrom(tree_));
  tree_ = 0;
  pid_ = -1;
}

int startDetachedProcess(const std::vector<std::string>& arguments, const std::optional<std::string>& workingFolder,
                         const std::optional<std::string>& outputFile) {
  if (arguments.empty()) return -ERROR_BAD_ARGUMENTS;
  std::optional<std::string> program = findProgramOnPath(arguments.front(), processEnvironment());
  if (!program) return -ERROR_FILE_NOT_FOUND;
  std::optional<std::wstring> line = commandLineOf(*program, arguments);
  if (!line) return -ERROR_BAD_ARGUMENTS;
  Handle output;
  if (outputFile) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    output = Handle(::CreateFileW(widen(*outputFile).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!output.valid()) return -static_cast<int>(::GetLastError());
  }
  Handle nullDevice = openInherited(L"NUL", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  std::vector<HANDLE> passed;
  if (output.valid()) passed.push_back(output.get());
  if (nullDevice.valid()) passed.push_back(nullDevice.get());
  InheritedHandles handles(passed);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  const bool streams = !passed.empty() && handles.ready();
  if (streams) {
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nullDevice.get();
    startup.StartupInfo.hStdOutput = output.valid() ? output.get() : nullDevice.get();
    startup.StartupInfo.hStdError = startup.StartupInfo.hStdOutput;
    startup.lpAttributeList = handles.get();
  }
  std::wstring application = isBatchFile(*program) ? commandShell() : widen(*program);
  std::wstring folder = workingFolder ? widen(*workingFolder) : std::wstring();
  PROCESS_INFORMATION started{};
  DWORD flags = CREATE_BREAKAWAY_FROM_JOB | CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS |
                (streams ? EXTENDED_STARTUPINFO_PRESENT : 0);
  // A job that forbids breaking away refuses the first try.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::wstring text = *line;
    if (::CreateProcessW(application.c_str(), text.data(), nullptr, nullptr, streams ? TRUE : FALSE, flags, nullptr,
                         workingFolder ? folder.c_str() : nullptr, &startup.StartupInfo, &started) != 0) {
      ::CloseHandle(started.hThread);
      ::CloseHandle(started.hProcess);
      return static_cast<int>(started.dwProcessId);
    }
    flags &= ~static_cast<DWORD>(CREATE_BREAKAWAY_FROM_JOB);
  }
  return -static_cast<int>(::GetLastError());
}

bool waitForExit(int pid, std::chrono::milliseconds timeout) {
  if (pid <= 0) return true;
  Handle process(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  if (!process.valid()) {
    if (::GetLastError() == ERROR_INVALID_PARAMETER) return true;  // no such process
    // Another user's process: look every 20 ms.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (processRuns(pid)) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      ::Sleep(20);
    }
    return true;
  }
  auto wait = static_cast<DWORD>(std::clamp<std::int64_t>(timeout.count(), 0, INFINITE - 1));
  return ::WaitForSingleObject(process.get(), wait) == WAIT_OBJECT_0;
}

std::string systemErrorText(int code) { return "Win32 " + std::to_string(code); }

}  // namespace marrowgate::platform
