#include "platform/files.h"

#include <windows.h>

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "platform/win32_support.h"
#include "platform/win32_users.h"

namespace marrowgate::platform {

namespace fs = std::filesystem;
using win32::Handle;
using win32::lastError;
using win32::widen;

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Readers share the file with every other opener, so that a writer's
// replacing rename never waits on them.
Handle openForReading(const std::string& path, DWORD flags = 0) {
  return Handle(::CreateFileW(widen(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | flags, nullptr));
}

std::error_code writeAll(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 30));
    if (::WriteFile(handle, bytes.data(), piece, &written, nullptr) == 0) return lastError();
    bytes.remove_prefix(written);
  }
  return {};
}

std::error_code closeChecked(Handle& handle, std::error_code result) {
  if (::CloseHandle(handle.release()) == 0 && !result) result = lastError();
  return result;
}

// A new file, never through a link: CREATE_NEW fails on anything at the
// path, a link whose target is missing included.
Handle createNew(const std::string& path, DWORD access, DWORD share) {
  return Handle(::CreateFileW(widen(path).c_str(), access, share, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// A descriptor of the C runtime that owns the handle, for the classes that
// keep one.
int descriptorOf(Handle handle) {
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), _O_BINARY);
  if (fd >= 0) handle.release();
  return fd;
}

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

}  // namespace

std::error_code writeNewFileDurably(const std::string& path, std::string_view bytes) {
  Handle file = createNew(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE);
  if (!file.valid()) return lastError();
  std::error_code result = writeAll(file.get(), bytes);
  if (!result && ::FlushFileBuffers(file.get()) == 0) result = lastError();
  result = closeChecked(file, result);
  // Only a file this call created is removed.
  if (result) ::DeleteFileW(widen(path).c_str());
  return result;
}

std::error_code createFolders(const std::string& path) {
  if (path.empty()) return {};
  DWORD attributes = ::GetFileAttributesW(widen(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? std::error_code()
                                                        : std::make_error_code(std::errc::not_a_directory);
  }
  DWORD missing = ::GetLastError();
  if (missing != ERROR_FILE_NOT_FOUND && missing != ERROR_PATH_NOT_FOUND) return win32::errorOf(missing);
  std::string::size_type end = path.find_last_not_of("\\/");
  std::string::size_type cut = end == std::string::npos ? std::string::npos : path.find_last_of("\\/", end);
  if (cut != std::string::npos && cut > 0 && !(cut == 2 && path[1] == ':')) {
    if (std::error_code parent = createFolders(path.substr(0, cut))) return parent;
  }
  // A new folder takes the rights of the folder it is in, which for the
  // user's own folders are the user's alone.
  if (::CreateDirectoryW(widen(path).c_str(), nullptr) == 0 && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return lastError();
  }
  return {};
}

namespace {

// The user this process runs as.
std::unique_ptr<char[]> processUser() { return win32::userOfProcess(::GetCurrentProcess()); }

PSID sidOf(const std::unique_ptr<char[]>& user) { return reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid; }

// The user and the system: the only ones a private file or folder admits.
std::error_code restrictOne(const std::wstring& path, PSID user) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return lastError();
  // Links have no rights of their own that matter here.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return {};
  const DWORD inherit =
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE : NO_INHERITANCE;
  BYTE systemSid[SECURITY_MAX_SID_SIZE];
  DWORD systemSize = sizeof systemSid;
  if (::CreateWellKnownSid(WinLocalSystemSid, nullptr, systemSid, &systemSize) == 0) return lastError();
  EXPLICIT_ACCESSW entries[2] = {};
  PSID trustees[2] = {user, systemSid};
  for (int i = 0; i < 2; ++i) {
    entries[i].grfAccessPermissions = FILE_ALL_ACCESS;
    entries[i].grfAccessMode = SET_ACCESS;
    entries[i].grfInheritance = inherit;
    entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entries[i].Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    entries[i].Trustee.ptstrName = static_cast<LPWSTR>(trustees[i]);
  }
  PACL list = nullptr;
  if (DWORD made = ::SetEntriesInAclW(2, entries, nullptr, &list); made != ERROR_SUCCESS) return win32::errorOf(made);
  DWORD set = ::SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      list, nullptr);
  ::LocalFree(list);
  return set == ERROR_SUCCESS ? std::error_code() : win32::errorOf(set);
}

}  // namespace

std::error_code restrictToUser(const std::string& path, bool below) {
  auto user = processUser();
  if (!user) return lastError();
  const std::wstring top = widen(path);
  std::error_code first = restrictOne(top, sidOf(user));
  if (!below || first) return first;
  std::error_code error;
  for (fs::recursive_directory_iterator entry(fs::path(top), error), end; !error && entry != end;
       entry.increment(error)) {
    std::error_code one = restrictOne(entry->path().wstring(), sidOf(user));
    if (one && !first) first = one;
  }
  return first ? first : error;
}

std::error_code setPlacedFileRights(const std::string& path) {
  // A placed file takes the rights of the folder it is in, where every user
  // may read and run it and only its owner change it; a program needs no
  // mark of its own to run.
  Handle file = win32::openForFacts(widen(path));
  if (!file.valid()) return lastError();
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(file.get(), &info) == 0) return lastError();
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return std::make_error_code(std::errc::not_supported);
  }
  return {};
}

namespace {

bool isTrustedSid(PSID sid, PSID user) {
  if (::EqualSid(sid, user) != 0 || ::IsWellKnownSid(sid, WinLocalSystemSid) != 0 ||
      ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) != 0 || ::IsWellKnownSid(sid, WinCreatorOwnerSid) != 0) {
    return true;
  }
  // The system's installer service owns the system's own folders.
  LPWSTR text = nullptr;
  if (::ConvertSidToStringSidW(sid, &text) == 0) return false;
  const bool installer = std::wstring_view(text) == L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
  ::LocalFree(text);
  return installer;
}

// Rights by which another user could change what a folder holds: in the
// folder itself, adding or removing its names; in a folder above, only
// removing or renaming others' (every user may add a folder of their own
// to a drive's root).
constexpr ACCESS_MASK kChangesHeld = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                     WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
constexpr ACCESS_MASK kChangesAbove = FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;

}  // namespace

std::optional<std::string> othersCanChange(const std::string& folder) {
  std::error_code error;
  const fs::path path = fs::weakly_canonical(fs::absolute(fs::path(widen(folder)), error), error);
  if (error) return folder + " cannot be looked at: " + error.message();
  auto user = processUser();
  if (!user) return folder + " cannot be looked at: " + lastError().message();
  for (fs::path at = path;; at = at.parent_path()) {
    PSID owner = nullptr;
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(at.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                &owner, nullptr, &list, nullptr, &descriptor) == ERROR_SUCCESS) {
      std::unique_ptr<void, decltype(&::LocalFree)> held(descriptor, &::LocalFree);
      const std::string name = win32::narrow(at.wstring());
      if (owner != nullptr && !isTrustedSid(owner, sidOf(user))) return name + " belongs to another user";
      if (list == nullptr) return name + " can be written by other users";
      const ACCESS_MASK changes = at == path ? kChangesHeld : kChangesAbove;
      for (DWORD index = 0; index < list->AceCount; ++index) {
        void* entry = nullptr;
        if (::GetAce(list, index, &entry) == 0) continue;
        const auto* header = static_cast<ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        PSID trustee = const_cast<DWORD*>(&allowed->SidStart);
        if ((allowed->Mask & changes) != 0 && !isTrustedSid(trustee, sidOf(user))) {
          return name + " can be written by other users";
        }
      }
    }
    if (at == at.parent_path() || !at.has_relative_path()) return std::nullopt;
  }
}

namespace {

// The system's lock is on one byte far past any content, so that a lock
// never keeps a reader from the bytes.
std::error_code lockHeld(HANDLE file) {
  OVERLAPPED at{};
  at.OffsetHigh = 0x7fffffff;
  if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0) return {};
  DWORD error = ::GetLastError();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING
             ? std::make_error_code(std::errc::resource_unavailable_try_again)
             : win32::errorOf(error);
}

// Others may read the held file, lock it to learn whether its holder
// lives, and remove it (a writer that finds it abandoned), but never write
// it.
constexpr DWORD kHeldShare = FILE_SHARE_READ | FILE_SHARE_DELETE;
constexpr DWORD kFoundAccess = GENERIC_READ | FILE_WRITE_ATTRIBUTES;

}  // namespace

std::error_code ExclusiveFile::create(const std::string& path, std::string_view bytes) {
  close();
  Handle file = createNew(path, GENERIC_READ | GENERIC_WRITE, kHeldShare);
  if (!file.valid()) return lastError();
  std::error_code error = lockHeld(file.get());
  if (!error) error = writeAll(file.get(), bytes);
  if (error) {
    file.close();
    ::DeleteFileW(widen(path).c_str());
    return error;
  }
  fd_ = descriptorOf(std::move(file));
  return fd_ < 0 ? std::make_error_code(std::errc::too_many_files_open) : std::error_code();
}

std::error_code ExclusiveFile::holdExisting(const std::string& path) {
  close();
  Handle file(::CreateFileW(widen(path).c_str(), kFoundAccess, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                            nullptr));
  if (!file.valid()) return lastError();
  BY_HANDLE_FILE_INFORMATION info{};
  std::error_code error;
  if (::GetFileInformationByHandle(file.get(), &info) == 0) {
    error = lastError();
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = std::make_error_code(std::errc::is_a_directory);
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
             ::GetFileType(file.get()) != FILE_TYPE_DISK) {
    error = std::make_error_code(std::errc::not_supported);
  } else {
    error = lockHeld(file.get());
  }
  if (error) return error;
  fd_ = descriptorOf(std::move(file));
  return fd_ < 0 ? std::make_error_code(std::errc::too_many_files_open) : std::error_code();
}

bool ExclusiveFile::isStillAt(const std::string& path) const {
  if (fd_ < 0) return false;
  Handle named = win32::openForFacts(widen(path));
  if (!named.valid()) return false;
  // While the file is held open its index cannot be given to another file.
  auto held = win32::identityOf(handleOf(fd_));
  return held && held == win32::identityOf(named.get());
}

std::error_code ExclusiveFile::touch() const {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  if (::SetFileTime(handleOf(fd_), nullptr, nullptr, &now) == 0) return lastError();
  return {};
}

void ExclusiveFile::close() {
  if (fd_ >= 0) ::_close(fd_);
  fd_ = -1;
}

std::error_code renameReplacing(const std::string& from, const std::string& to) {
  // Written through: the rename is on the disk when the call returns.
  if (::MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    return lastError();
  }
  return {};
}

std::error_code syncFolder(const std::string& folder) {
  // A folder's entries are the file system's journal here, which the
  // written-through rename has already flushed; a folder cannot be opened
  // for the flush itself.
  DWORD attributes = ::GetFileAttributesW(widen(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return lastError();
  return std::make_error_code(std::errc::not_supported);
}

namespace {

std::error_code readInPiecesFrom(HANDLE file, const std::function<bool(std::string_view)>& piece) {
  std::vector<char> buffer(65536);
  for (;;) {
    DWORD got = 0;
    if (::ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) == 0) {
      return ::GetLastError() == ERROR_BROKEN_PIPE ? std::error_code() : lastError();
    }
    if (got == 0) return {};
    if (!piece(std::string_view(buffer.data(), got))) return {};
  }
}

std::error_code readAll(HANDLE file, std::string& bytes) {
  LARGE_INTEGER size{};
  std::size_t expected = ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileSizeEx(file, &size) != 0 ? size.QuadPart : 0;
  bytes.clear();
  bytes.reserve(expected + 1);
  return readInPiecesFrom(file, [&](std::string_view piece) {
    bytes.append(piece);
    return true;
  });
}

}  // namespace

std::error_code readInPieces(const std::string& path, const std::function<bool(std::string_view)>& piece) {
  Handle file = openForReading(path);
  if (!file.valid()) return lastError();
  return readInPiecesFrom(file.get(), piece);
}

namespace {

Handle openAppending(const std::string& path) {
  // Append rights alone: the system puts each write at the file's end.
  return Handle(::CreateFileW(widen(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE, kShareAll, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

std::error_code AppendingFile::open(const std::string& path) {
  close();
  Handle file = openAppending(path);
  if (!file.valid()) return lastError();
  fd_ = descriptorOf(std::move(file));
  return fd_ < 0 ? std::make_error_code(std::errc::too_many_files_open) : std::error_code();
}

std::error_code AppendingFile::append(std::string_view bytes) {
  if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  return writeAll(handleOf(fd_), bytes);
}

void AppendingFile::close() {
  if (fd_ >= 0) ::_close(fd_);
  fd_ = -1;
}

std::error_code appendToFile(const std::string& path, std::string_view bytes) {
  Handle file = openAppending(path);
  if (!file.valid()) return lastError();
  return closeChecked(file, writeAll(file.get(), bytes));
}

std::error_code readWholeFile(const std::string& path, std::string& bytes) {
  Handle file = openForReading(path);
  if (!file.valid()) return lastError();
  return readAll(file.get(), bytes);
}

namespace {

FileStamp stampFrom(const BY_HANDLE_FILE_INFORMATION& info) {
  // File times count 100 ns from 1601.
  const std::int64_t written =
      (std::int64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
  return {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
          (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow, written * 100};
}

// Opens a regular file for reading: a device or pipe in its place is
// not_supported, a folder is_a_directory.
std::error_code openRegular(const std::string& path, Handle& file, BY_HANDLE_FILE_INFORMATION& info) {
  file = openForReading(path, FILE_FLAG_BACKUP_SEMANTICS);
  if (!file.valid()) return lastError();
  std::error_code error;
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
    error = std::make_error_code(std::errc::not_supported);
  } else if (::GetFileInformationByHandle(file.get(), &info) == 0) {
    error = lastError();
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = std::make_error_code(std::errc::is_a_directory);
  }
  if (error) file.close();
  return error;
}

}  // namespace

std::optional<FileStamp> stampOf(const std::string& path) {
  Handle file = openForReading(path, FILE_FLAG_BACKUP_SEMANTICS);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.valid() || ::GetFileInformationByHandle(file.get(), &info) == 0) return std::nullopt;
  return stampFrom(info);
}

std::error_code readWholeFile(const std::string& path, std::string& bytes, FileStamp& stamp, std::size_t maxBytes) {
  Handle file;
  BY_HANDLE_FILE_INFORMATION info{};
  if (std::error_code error = openRegular(path, file, info)) return error;
  stamp = stampFrom(info);
  if (stamp.size > maxBytes) return std::make_error_code(std::errc::file_too_large);
  return readAll(file.get(), bytes);
}

std::error_code readFileTail(const std::string& path, std::size_t maxBytes, std::string& bytes) {
  bytes.clear();
  Handle file;
  BY_HANDLE_FILE_INFORMATION info{};
  if (std::error_code error = openRegular(path, file, info)) return error;
  const std::uint64_t size = stampFrom(info).size;
  LARGE_INTEGER start{};
  start.QuadPart = static_cast<LONGLONG>(size > maxBytes ? size - maxBytes : 0);
  if (::SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) == 0) return lastError();
  // The file may grow while it is read: no more than the tail asked for.
  return readInPiecesFrom(file.get(), [&](std::string_view piece) {
    bytes.append(piece.substr(0, maxBytes - bytes.size()));
    return bytes.size() < maxBytes;
  });
}

std::error_code readStandardInput(std::string& bytes) { return readAll(::GetStdHandle(STD_INPUT_HANDLE), bytes); }

}  // namespace marrowgate::platform
