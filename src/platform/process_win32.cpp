#include "platform/process.h"

#include <windows.h>

#include <io.h>
#include <malloc.h>
#include <tlhelp32.h>

#include <algorithm>
#include <csignal>
#include <memory>

#include "platform/win32_support.h"
#include "platform/win32_users.h"

namespace marrowgate::platform {

using win32::Handle;

int processId() { return static_cast<int>(::GetCurrentProcessId()); }

bool processRuns(int pid) {
  if (pid <= 0) return false;
  Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  // Another user's process cannot be opened, and runs all the same.
  if (!process.valid()) return ::GetLastError() == ERROR_ACCESS_DENIED;
  return ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

namespace {

std::wstring imageOf(HANDLE process) {
  std::wstring image(32768, L'\0');
  DWORD length = static_cast<DWORD>(image.size());
  if (::QueryFullProcessImageNameW(process, 0, image.data(), &length) == 0) return {};
  image.resize(length);
  return image;
}

bool samePath(const std::wstring& a, const std::wstring& b) {
  // Windows names files without regard to letter case.
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

}  // namespace

std::vector<int> processesRunning(const std::string& program) {
  std::vector<int> found;
  Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return found;
  const std::wstring wanted = win32::widen(program);
  const auto me = win32::userOfProcess(::GetCurrentProcess());
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more != 0;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ProcessID));
    if (!process.valid() || ::WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT) continue;
    if (!win32::sameUser(win32::userOfProcess(process.get()), me)) continue;
    if (samePath(imageOf(process.get()), wanted)) found.push_back(static_cast<int>(entry.th32ProcessID));
  }
  return found;
}

namespace {

struct AskedWindows {
  DWORD pid;
  bool asked = false;
};

BOOL CALLBACK askWindowToClose(HWND window, LPARAM context) {
  auto* asked = reinterpret_cast<AskedWindows*>(context);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner == asked->pid && ::PostMessageW(window, WM_CLOSE, 0, 0) != 0) asked->asked = true;
  return TRUE;
}

}  // namespace

bool askToEnd(int pid) {
  // A program is asked to end by its windows being asked to close, as the
  // system's task list does without forcing it.
  if (pid <= 0) return false;
  AskedWindows asked{static_cast<DWORD>(pid)};
  ::EnumWindows(askWindowToClose, reinterpret_cast<LPARAM>(&asked));
  return asked.asked;
}

std::string executablePath(const char* argv0) {
  std::wstring path(32768, L'\0');
  DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (length > 0 && length < path.size()) {
    path.resize(length);
    return win32::narrow(path);
  }
  return argv0 != nullptr ? std::string(argv0) : std::string();
}

std::string programFileName(std::string_view program) { return std::string(program) + ".exe"; }

const char kSearchPathSeparator = ';';

std::vector<std::string> commandFileNames(std::string_view command) {
  // A name with its own extension is looked for as it is; a bare one as
  // the system's command shell would run it.
  std::size_t dot = command.find_last_of('.');
  if (dot != std::string_view::npos && command.find_first_of("\\/", dot) == std::string_view::npos) {
    return {std::string(command)};
  }
  std::vector<std::string> names;
  for (std::string_view extension : {".com", ".exe", ".bat", ".cmd"}) {
    names.push_back(std::string(command) + std::string(extension));
  }
  return names;
}

// The C runtime's signals of a console's Ctrl+C and Ctrl+Break, and of a
// stop asked for.
std::vector<int> stopSignals() { return {SIGTERM, SIGINT, SIGBREAK}; }

// Writing to a pipe whose reader went away fails with an error here.
void ignoreBrokenPipes() {}

bool standardInputIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

// A process's sockets and handles are limited only by its memory here.
void raiseDescriptorLimit() {}

// The process heap keeps what it frees for reuse, and gives large blocks
// their own pages, handed back when they are freed.
void keepFreedMemory() {}
void returnLargeBlocksAtOnce() {}

void returnFreedMemory() { ::_heapmin(); }

namespace {

HANDLE streamHandle(int stream) { return ::GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE); }

bool writeAll(HANDLE handle, std::string_view bytes) {
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode) != 0) {
    // A console shows UTF-16 whatever its code page.
    std::wstring text = win32::widen(bytes);
    DWORD written = 0;
    return ::WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
  }
  while (!bytes.empty()) {
    DWORD written = 0;
    DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    if (::WriteFile(handle, bytes.data(), piece, &written, nullptr) == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

struct PendingWrite {
  HANDLE handle;
  std::string_view bytes;
  bool done = false;
};

DWORD WINAPI writePending(void* context) {
  auto* write = static_cast<PendingWrite*>(context);
  write->done = writeAll(write->handle, write->bytes);
  return 0;
}

}  // namespace

bool writeToStream(int stream, std::string_view bytes) { return writeAll(streamHandle(stream), bytes); }

bool writeToStreamBefore(int stream, std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
  // A pipe's write cannot be given a deadline: it is made on a thread of
  // its own, and a write still blocked at the deadline is cancelled.
  PendingWrite write{streamHandle(stream), bytes};
  Handle writer(::CreateThread(nullptr, 0, writePending, &write, 0, nullptr));
  if (!writer.valid()) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  DWORD wait = static_cast<DWORD>(std::clamp<std::int64_t>(left.count(), 0, INFINITE - 1));
  if (::WaitForSingleObject(writer.get(), wait) != WAIT_OBJECT_0) {
    ::CancelSynchronousIo(writer.get());
    ::WaitForSingleObject(writer.get(), INFINITE);
    return false;
  }
  return write.done;
}

}  // namespace marrowgate::platform
