#include "platform/local_files.h"

#include <cwctype>

#include "platform/win32_support.h"
#include "util/text.h"

namespace marrowgate::platform {

namespace {

using win32::Handle;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The names that are devices in every folder: CON, NUL, COM1 and the rest,
// with or without an extension.
bool isDeviceName(std::string_view segment) {
  std::string base(segment.substr(0, segment.find('.')));
  while (!base.empty() && (base.back() == ' ')) base.pop_back();
  for (char& c : base) c = static_cast<char>(std::towupper(static_cast<unsigned char>(c)));
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$") {
    return true;
  }
  if (!base.starts_with("COM") && !base.starts_with("LPT")) return false;
  // A digit from 1 to 9, or the superscript one, two or three, which the
  // system counts as digits of these names too.
  const std::string_view number = std::string_view(base).substr(3);
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xc2\xb9" || number == "\xc2\xb2" ||
         number == "\xc2\xb3";
}

LocalFileStatus statusOfMissing() {
  DWORD error = ::GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? LocalFileStatus::notFound
                                                                        : LocalFileStatus::unreadable;
}

}  // namespace

bool isPlainLocalPath(std::string_view path) {
  // A drive letter, a colon and a separator: never a share (\\server),
  // a device (\\.\) or the system's own paths (\\?\).
  if (path.size() < 3 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' ||
      !isSeparator(path[2]) || util::utf16Length(path) > 1000) {
    return false;
  }
  for (char c : path) {
    if (static_cast<unsigned char>(c) < 32 || c == 127 || c == '"' || c == '<' || c == '>' || c == '|' || c == '?' ||
        c == '*') {
      return false;
    }
  }
  if (path.find(':', 2) != std::string_view::npos) return false;  // a file's other streams
  std::size_t start = 3;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == ".." || isDeviceName(segment)) return false;
    // The system drops trailing dots and spaces, so such a name is another's.
    if (!segment.empty() && (segment.back() == '.' || segment.back() == ' ')) return false;
    start = end + 1;
  }
  return true;
}

LocalFile readLocalFile(const std::string& path, std::size_t maxBytes) {
  LocalFile result;
  const std::wstring wide = win32::widen(path);
  const std::wstring root = wide.substr(0, 3);
  if (::GetDriveTypeW(root.c_str()) == DRIVE_REMOTE) {
    result.status = LocalFileStatus::notLocal;
    return result;
  }
  // Every folder on the way, from the root down, must be a folder and no
  // link or junction.
  for (std::size_t cut = wide.find_first_of(L"\\/", 3); cut != std::wstring::npos;
       cut = wide.find_first_of(L"\\/", cut + 1)) {
    if (wide[cut - 1] == L'\\' || wide[cut - 1] == L'/') continue;  // empty segment
    DWORD attributes = ::GetFileAttributesW(wide.substr(0, cut).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      result.status = statusOfMissing();
      return result;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      result.status = LocalFileStatus::linkedFolder;
      return result;
    }
  }
  // The link itself, never what it leads to, and no device in its place.
  Handle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    result.status = statusOfMissing();
    return result;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(file.get(), &info) == 0) return result;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    result.status = LocalFileStatus::link;
    return result;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || ::GetFileType(file.get()) != FILE_TYPE_DISK) {
    result.status = LocalFileStatus::notFile;
    return result;
  }
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (size == 0) {
    result.status = LocalFileStatus::empty;
    return result;
  }
  if (size > maxBytes) {
    result.status = LocalFileStatus::tooLarge;
    return result;
  }
  // One bounded read of the limit and one byte more: a file that grew since
  // is caught without reading further.
  result.bytes.resize(maxBytes + 1);
  std::size_t used = 0;
  while (used < result.bytes.size()) {
    DWORD got = 0;
    DWORD piece = static_cast<DWORD>(std::min<std::size_t>(result.bytes.size() - used, 1 << 30));
    if (::ReadFile(file.get(), result.bytes.data() + used, piece, &got, nullptr) == 0) {
      result.bytes.clear();
      result.status = LocalFileStatus::unreadable;
      return result;
    }
    if (got == 0) break;
    used += got;
  }
  result.bytes.resize(used);
  if (used == 0) {
    result.status = LocalFileStatus::empty;
  } else if (used > maxBytes) {
    result.bytes.clear();
    result.status = LocalFileStatus::tooLarge;
  } else {
    result.status = LocalFileStatus::ok;
  }
  return result;
}

}  // namespace marrowgate::platform
