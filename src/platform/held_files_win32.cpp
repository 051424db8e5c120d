#include "platform/held_files.h"

#include <windows.h>

#include <algorithm>
#include <array>

#include "platform/win32_support.h"

namespace marrowgate::platform {

namespace {

// Reads from the file's start, piece by piece, at explicit offsets, until
// the end, the callback's false, or limit bytes.
std::error_code readPieces(HANDLE file, std::uint64_t limit, const std::function<bool(std::string_view)>& piece) {
  std::array<char, 65536> buffer;
  std::uint64_t offset = 0;
  while (offset < limit) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(buffer.size(), limit - offset)), got = 0;
    if (::ReadFile(file, buffer.data(), want, &got, &at) == 0) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return win32::lastError();
    }
    if (got == 0) break;
    offset += got;
    if (!piece({buffer.data(), got})) break;
  }
  return {};
}

}  // namespace

// Held open for reading, shared for reading alone: until it is let go no
// process can open the file to write or delete it, or rename it.
std::error_code HeldFiles::hold(const std::string& path, std::uint64_t maxBytes) {
  win32::Handle file(::CreateFileW(win32::widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return win32::lastError();
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(file.get(), &info) == 0) return win32::lastError();
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::make_error_code(std::errc::is_a_directory);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || ::GetFileType(file.get()) != FILE_TYPE_DISK) {
    return std::make_error_code(std::errc::not_supported);
  }
  std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  // A file larger than expected is held cut short, which its size tells.
  if (maxBytes != UINT64_MAX) size = std::min(size, maxBytes + 1);
  held_.push_back({path, win32::intFromHandle(file.release()), size});
  return {};
}

std::error_code HeldFiles::read(std::size_t index, const std::function<bool(std::string_view)>& piece) const {
  return readPieces(win32::handleFromInt(held_[index].copy), held_[index].size, piece);
}

std::error_code HeldFiles::writeTo(std::size_t index, const std::string& target, bool) const {
  // A program needs no mark of its own to run here.
  win32::Handle out(::CreateFileW(win32::widen(target).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!out.valid()) return win32::lastError();
  std::error_code writing;
  std::error_code error = read(index, [&](std::string_view piece) {
    DWORD written = 0;
    if (::WriteFile(out.get(), piece.data(), static_cast<DWORD>(piece.size()), &written, nullptr) == 0 ||
        written != piece.size()) {
      writing = win32::lastError();
    }
    return !writing;
  });
  if (!error) error = writing;
  if (!error && ::FlushFileBuffers(out.get()) == 0) error = win32::lastError();
  out.close();
  if (error) ::DeleteFileW(win32::widen(target).c_str());
  return error;
}

void HeldFiles::release() {
  for (auto& held : held_) ::CloseHandle(win32::handleFromInt(held.copy));
  held_.clear();
}

}  // namespace marrowgate::platform
