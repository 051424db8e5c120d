// The uninstall entry is a key under HKEY_CURRENT_USER, the place its
// sub-key; texts are REG_SZ values with their terminating zero, numbers
// REG_DWORD.
#include "platform/uninstall_entry.h"

#include <windows.h>

#include "platform/win32_support.h"

namespace marrowgate::platform {

// Values go in one at a time, so a failure part way leaves the earlier ones written. An existing
// key is opened as it is, and values in it that are not named here stay.
std::error_code writeUninstallEntry(const std::string& place, const UninstallValues& values) {
  HKEY key = nullptr;
  LSTATUS opened = ::RegCreateKeyExW(HKEY_CURRENT_USER, win32::widen(place).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                     &key, nullptr);
  // Registry calls return their error instead of setting the last error, hence errorOf and not
  // lastError.
  if (opened != ERROR_SUCCESS) return win32::errorOf(static_cast<DWORD>(opened));
  LSTATUS written = ERROR_SUCCESS;
  for (const auto& [name, value] : values) {
    const std::wstring wideName = win32::widen(name);
    if (const auto* text = std::get_if<std::string>(&value)) {
      const std::wstring wide = win32::widen(*text);
      // The size is in bytes and counts the terminating zero: "abc" gives (3 + 1) * 2 = 8.
      written = ::RegSetValueExW(key, wideName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                                 static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    } else {
      const DWORD number = std::get<std::uint32_t>(value);
      written =
          ::RegSetValueExW(key, wideName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    }
    // Leaves the loop, not the function, so that the key is still closed.
    if (written != ERROR_SUCCESS) break;
  }
  ::RegCloseKey(key);
  return written == ERROR_SUCCESS ? std::error_code() : win32::errorOf(static_cast<DWORD>(written));
}

std::error_code deleteUninstallEntry(const std::string& place) {
  LSTATUS deleted = ::RegDeleteTreeW(HKEY_CURRENT_USER, win32::widen(place).c_str());
  // An entry that is already gone counts as deleted, so a repeated call succeeds.
  if (deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND) return {};
  return win32::errorOf(static_cast<DWORD>(deleted));
}

}  // namespace marrowgate::platform
