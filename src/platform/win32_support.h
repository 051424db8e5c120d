// What the Windows forms of the facilities share: texts in the system's
// UTF-16 and back, the last error of a call, and a handle closed by its
// owner. Only *_win32.cpp files include this.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace marrowgate::platform::win32 {

// UTF-8 to UTF-16; text that is not UTF-8 has its bad bytes replaced.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

// The error of the last failed call, as the system words it.
inline std::error_code lastError() { return {static_cast<int>(::GetLastError()), std::system_category()}; }
inline std::error_code errorOf(DWORD code) { return {static_cast<int>(code), std::system_category()}; }

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }

  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  void close() {
    if (valid()) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// A handle kept in an int of a shared header (where Linux keeps a
// descriptor): the system's handles fit 32 bits.
inline HANDLE handleFromInt(int value) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(value)); }
inline int intFromHandle(HANDLE handle) { return static_cast<int>(reinterpret_cast<std::intptr_t>(handle)); }

// What names one file whatever path leads to it: its volume and its index
// on the volume; nothing when the handle cannot tell.
using FileIdentity = std::pair<DWORD, std::uint64_t>;
std::optional<FileIdentity> identityOf(HANDLE file);

// Opens a file or folder for reading its facts (no rights to its bytes),
// the link itself when the path is one; shared with every other opener.
Handle openForFacts(const std::wstring& path);

}  // namespace marrowgate::platform::win32
