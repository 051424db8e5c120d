#include "platform/single_instance.h"

#include <windows.h>

#include <utility>

#include "platform/screen_windows.h"
#include "platform/win32_support.h"

namespace marrowgate::platform {

namespace {

// The instance "marrowgate" is the mutex "Local\Marrowgate.App", which
// lives as long as a process holds a handle of it, in this session alone.
std::wstring mutexName(const std::string& name) {
  std::string product = name;
  if (!product.empty() && product[0] >= 'a' && product[0] <= 'z') product[0] = static_cast<char>(product[0] - 32);
  return L"Local\\" + win32::widen(product) + L".App";
}

// The message by which a later start asks the window to show itself.
constexpr UINT kHandOverMessage = 0x8002;

}  // namespace

AppInstance::AppInstance(AppInstance&& other) noexcept
    : lock_(std::exchange(other.lock_, -1)), listener_(std::exchange(other.listener_, -1)) {}

AppInstance& AppInstance::operator=(AppInstance&& other) noexcept {
  if (this != &other) {
    if (lock_ != -1) ::CloseHandle(win32::handleFromInt(lock_));
    lock_ = std::exchange(other.lock_, -1);
    listener_ = std::exchange(other.listener_, -1);
  }
  return *this;
}

AppInstance::~AppInstance() {
  if (lock_ != -1) ::CloseHandle(win32::handleFromInt(lock_));
}

std::optional<AppInstance> AppInstance::claim(const std::string& name) {
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, mutexName(name).c_str());
  if (mutex == nullptr)
    return ::GetLastError() == ERROR_ACCESS_DENIED ? std::nullopt : std::optional(AppInstance(-1, -1));
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return std::nullopt;
  }
  // Later starts hand over through the window's own message, which the
  // window host receives: no signal of the instance's own.
  return AppInstance(win32::intFromHandle(mutex), -1);
}

bool AppInstance::isHeld(const std::string& name) {
  HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, mutexName(name).c_str());
  if (mutex != nullptr) {
    ::CloseHandle(mutex);
    return true;
  }
  return ::GetLastError() == ERROR_ACCESS_DENIED || isWindowClassOpen();
}

// The session's own namespace belongs to nobody else.
std::optional<std::string> AppInstance::foreignFolder(const std::string&) { return std::nullopt; }

bool AppInstance::handOver(const std::string&) {
  HWND window = ::FindWindowW(win32::widen(kBoardWindowClass).c_str(), nullptr);
  return window != nullptr && ::PostMessageW(window, kHandOverMessage, 0, 0) != 0;
}

// The window quits by its tray icon's Quit alone: closing it only hides it.
bool AppInstance::askToQuit(const std::string&) { return false; }

AppInstance::Asked AppInstance::takeHandOvers() { return {}; }

}  // namespace marrowgate::platform
