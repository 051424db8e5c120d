/*
 * Converts texts between UTF-8 and UTF-16, and opens files to tell their identity. Both
 * conversions ask for the length first, then fill a string of that size.
 */
#include "platform/win32_support.h"

namespace marrowgate::platform::win32 {

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  // Given an explicit size, the call counts no terminating zero: the two bytes of "é" give length
  // 1.
  int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  int length =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr, nullptr);
  return bytes;
}

std::optional<FileIdentity> identityOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(file, &info) == 0) return std::nullopt;
  // Joins the index's halves: high 1 and low 2 give 4294967298.
  return FileIdentity(info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow);
}

Handle openForFacts(const std::wstring& path) {
  // A folder opens only with FILE_FLAG_BACKUP_SEMANTICS. A failed open yields a Handle whose
  // valid() is false.
  return Handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

}  // namespace marrowgate::platform::win32
