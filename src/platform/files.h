// File operations that the standard library does not offer: durable writes,
// exclusive creation, held lock files, single appends and folder syncs. Every
// file and folder these create is for the user alone.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace marrowgate::platform {

// Creates a new file, never through a link: fails with file_exists when
// anything (a link included) is at the path. Writes the bytes and flushes
// them to the disk before returning. (A file is written whole over another
// through atomic_file, which makes its temporary with this.)
std::error_code writeNewFileDurably(const std::string& path, std::string_view bytes);

// Creates the folder and its missing parents, each new one for the user alone.
std::error_code createFolders(const std::string& path);

// Takes group and other users' rights away from the path; for a folder, from
// everything below it too, without following links.
std::error_code restrictToUser(const std::string& path, bool below = false);

// Gives a file that an install placed the rights of what it holds, whatever
// rights it arrived with: a program (an executable image, or a script that
// names its interpreter) runnable by everyone, any other file readable, each
// writable by the user alone. Never follows a link.
std::error_code setPlacedFileRights(const std::string& path);

// Why another user could change what is in the folder, or nothing when only
// this user and the system can: the folder, where it exists, and every
// folder above it must belong to this user or the system and be open to
// nobody else's writes, except that a folder above it may be open to others
// when only owners may remove what is in it (the sticky bit, as on /tmp).
std::optional<std::string> othersCanChange(const std::string& folder);

// A file this process created exclusively and keeps open, so that it can
// tell whether the file at its path is still the one it created. While open
// it holds the system's lock on the file, which the system lets go when the
// holder closes it or ends, even by a crash: a held file tells a live
// holder from a dead one.
class ExclusiveFile {
 public:
  ExclusiveFile() = default;
  ExclusiveFile(ExclusiveFile&& other) noexcept;
  ExclusiveFile& operator=(ExclusiveFile&& other) noexcept;
  ~ExclusiveFile() { close(); }

  // Creates the file only if nothing is at the path yet, locks it, and
  // writes the bytes as its content. Fails with file_exists when anything
  // is at the path, and with resource_unavailable_try_again when another
  // process locked the new file first; a file created but not locked or not
  // written is removed again.
  std::error_code create(const std::string& path, std::string_view bytes);
  // Opens the file at the path, never through a link, and locks it without
  // waiting: resource_unavailable_try_again while a live holder has it.
  std::error_code holdExisting(const std::string& path);
  bool isOpen() const { return fd_ >= 0; }
  // Whether the file at the path is still the one created or held.
  bool isStillAt(const std::string& path) const;
  // Sets the file's modification time to now.
  std::error_code touch() const;
  void close();

 private:
  int fd_ = -1;
};

// Renames from over to, replacing to if it exists.
std::error_code renameReplacing(const std::string& from, const std::string& to);

// Flushes the folder's entries to the disk, so that a finished rename in it
// survives a power cut.
std::error_code syncFolder(const std::string& folder);

// Appends the bytes to the file (created if missing) in one write.
std::error_code appendToFile(const std::string& path, std::string_view bytes);

// A file kept open for appending, created when missing.
class AppendingFile {
 public:
  AppendingFile() = default;
  AppendingFile(const AppendingFile&) = delete;
  AppendingFile& operator=(const AppendingFile&) = delete;
  ~AppendingFile() { close(); }

  std::error_code open(const std::string& path);
  bool isOpen() const { return fd_ >= 0; }
  // Appends the bytes in one write where the system allows.
  std::error_code append(std::string_view bytes);
  void close();

 private:
  int fd_ = -1;
};

// Reads the whole file.
std::error_code readWholeFile(const std::string& path, std::string& bytes);

// Reads the file's first maxBytes bytes and one more, so that bytes longer
// than maxBytes tells a file that is too large without reading all of it.
std::error_code readAtMost(const std::string& path, std::size_t maxBytes, std::string& bytes);

// Reads the file from the start, handing each piece read to the callback,
// without holding the whole file; stops at the end or when the callback
// yields false.
std::error_code readInPieces(const std::string& path, const std::function<bool(std::string_view)>& piece);

// What tells one version of a file from the next: a file replaced by a
// rename is a new file, and a file written in place changes size or time.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;

  bool operator==(const FileStamp&) const = default;
};

// The file's stamp, or nothing when it cannot be looked at.
std::optional<FileStamp> stampOf(const std::string& path);

// Reads the whole file, and the stamp of the very file read: a regular file
// of at most maxBytes, opened without blocking (a FIFO or device in its place
// is not_supported, a folder is_a_directory, a larger file file_too_large).
std::error_code readWholeFile(const std::string& path, std::string& bytes, FileStamp& stamp,
                              std::size_t maxBytes = SIZE_MAX);

// Reads the last maxBytes bytes of a regular file (all of a shorter one),
// opened without blocking: a FIFO or device in its place is not_supported,
// a folder is_a_directory.
std::error_code readFileTail(const std::string& path, std::size_t maxBytes, std::string& bytes);

// Reads the process's standard input to its end.
std::error_code readStandardInput(std::string& bytes);

}  // namespace marrowgate::platform
