/*
 * Replaces or reads a program file's version resource through the system's resource calls. A
 * replacement is one update that is begun, filled and ended, and only its end writes the file.
 */
#include "platform/version_resource.h"

#include <windows.h>

#include "platform/win32_support.h"

namespace marrowgate::platform {

using win32::widen;

bool programsKeepVersionResources() { return true; }

std::optional<ResourceFault> replaceVersionResource(const std::string& path, std::string_view resource) {
  HANDLE update = ::BeginUpdateResourceW(widen(path).c_str(), FALSE);
  if (update == nullptr) return ResourceFault{true, ::GetLastError()};
  // UpdateResourceW takes a pointer to non-const data, so it gets a copy of its own.
  std::string bytes(resource);
  const BOOL updated =
      ::UpdateResourceW(update, RT_VERSION, MAKEINTRESOURCEW(1), 1033, bytes.data(), static_cast<DWORD>(bytes.size()));
  // Read before the update is ended, as that call may overwrite the last error.
  const DWORD updateError = updated ? 0 : ::GetLastError();
  // TRUE discards the update, so a failed replacement leaves the file as it was.
  const BOOL ended = ::EndUpdateResourceW(update, updated ? FALSE : TRUE);
  const DWORD endError = ended ? 0 : ::GetLastError();
  if (updated && ended) return std::nullopt;
  return ResourceFault{false, updated ? endError : updateError};
}

std::optional<std::string> versionResourceOf(const std::string& path, std::uint32_t& code) {
  code = 0;
  const std::wstring file = widen(path);
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::string bytes(size, '\0');
  if (::GetFileVersionInfoW(file.c_str(), 0, size, bytes.data()) == 0) {
    code = ::GetLastError();
    return std::nullopt;
  }
  return bytes;
}

}  // namespace marrowgate::platform
