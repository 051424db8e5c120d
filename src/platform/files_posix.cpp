/*
 * Wraps POSIX file calls so that failures come back as std::error_code, or as an empty optional or
 * false, with errno turned into a code right where a call fails. Writing paths go through
 * writeAll, reading paths through readAll or readInPiecesFrom, and most one-shot functions end in
 * closeChecked, which closes the descriptor and keeps the earliest error. ExclusiveFile and
 * AppendingFile instead keep a descriptor in fd_ between calls, with -1 for none, and first close
 * what they held when asked to take another file. For a rename that survives a crash, write the
 * new file durably, rename it, then sync its folder.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include <filesystem>
#include <vector>

namespace marrowgate::platform {

namespace fs = std::filesystem;

namespace {

// Must run before any other call that may set errno, cleanup such as close included.
std::error_code lastError() { return {errno, std::system_category()}; }

// write may take fewer bytes than offered, so the loop drops what was taken and offers the rest:
// of 10 bytes with 4 taken, 6 remain. Empty input makes no call at all.
std::error_code writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Takes over fd on success and failure alike. An error already in result wins over one from close.
// Callers may pass lastError() as the argument, since it is evaluated before close can change
// errno.
std::error_code closeChecked(int fd, std::error_code result) {
  if (::close(fd) != 0 && !result) result = lastError();
  return result;
}

// The owner alone gets rights from the moment of creation; the process's umask can only take bits
// away from these.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

// opened tells whether the file was opened (and so, with O_EXCL, created by
// this call), whatever happened next.
std::error_code writeNew(const std::string& path, int flags, std::string_view bytes, bool sync,
                         bool* opened = nullptr) {
  int fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, kFileMode);
  if (fd < 0) return lastError();
  // Set before the first byte is written, so that a caller can remove the file when a later step
  // fails.
  if (opened != nullptr) *opened = true;
  std::error_code result = writeAll(fd, bytes);
  // A flush is worth trying only once all bytes are written; a failed one counts as a failed
  // write.
  if (!result && sync && ::fsync(fd) != 0) result = lastError();
  return closeChecked(fd, result);
}

}  // namespace

std::error_code writeNewFileDurably(const std::string& path, std::string_view bytes) {
  bool created = false;
  std::error_code result = writeNew(path, O_CREAT | O_EXCL | O_NOFOLLOW, bytes, true, &created);
  // Only a file this call created is removed: a failed open leaves whatever
  // is at the path alone.
  if (result && created) ::unlink(path.c_str());
  return result;
}

// Works upwards until a folder exists, then makes the missing ones on the way back. With only /a
// present, /a/b/c recurses to /a/b and then /a, after which b and c are made in that order.
std::error_code createFolders(const std::string& path) {
  if (path.empty()) return {};
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    return S_ISDIR(info.st_mode) ? std::error_code() : std::make_error_code(std::errc::not_a_directory);
  }
  if (errno != ENOENT) return lastError();
  // Slashes at the end are passed over first, or the parent of "a/b/" would come out as "a/b".
  // Here end is 2 and slash is 1, which gives "a". A slash at 0 means the parent is the root,
  // which needs no making.
  std::string::size_type end = path.find_last_not_of('/');
  std::string::size_type slash = end == std::string::npos ? std::string::npos : path.find_last_of('/', end);
  if (slash != std::string::npos && slash > 0) {
    if (std::error_code parent = createFolders(path.substr(0, slash))) return parent;
  }
  // Another process may make the folder between the stat and this call, so EEXIST counts as
  // success.
  if (::mkdir(path.c_str(), kFolderMode) != 0 && errno != EEXIST) return lastError();
  return {};
}

namespace {

// Declared ahead because restrictOne and restrictBelow call each other to go down a tree.
std::error_code restrictOne(int folderFd, const char* name, bool below);

// Owns fd from the start: after fdopendir it belongs to the stream and closedir closes it, and if
// fdopendir fails it is closed here.
std::error_code restrictBelow(int fd) {
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    std::error_code error = lastError();
    ::close(fd);
    return error;
  }
  // One entry that fails does not stop the walk: the others are still restricted, and the first
  // error is reported at the end.
  std::error_code first;
  while (dirent* entry = ::readdir(folder)) {
    std::string_view name(entry->d_name);
    // Following "." would recurse without end, and ".." would climb out of the tree.
    if (name == "." || name == "..") continue;
    std::error_code error = restrictOne(::dirfd(folder), entry->d_name, true);
    if (error && !first) first = error;
  }
  ::closedir(folder);
  return first;
}

std::error_code restrictOne(int folderFd, const char* name, bool below) {
  // O_NOFOLLOW makes a link fail with ELOOP instead of changing its target, and O_NONBLOCK keeps a
  // FIFO without a writer from stalling the walk.
  int fd = ::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // Links have no rights of their own, and sockets cannot be opened.
  if (fd < 0) return errno == ELOOP || errno == ENXIO ? std::error_code() : lastError();
  struct stat info {};
  if (::fstat(fd, &info) != 0) return closeChecked(fd, lastError());
  std::error_code result;
  // Clears the group and other bits and keeps the rest: 0755 becomes 0700 and 0644 becomes 0600. A
  // file already private is not touched.
  if ((info.st_mode & 077) != 0 && ::fchmod(fd, info.st_mode & 07700) != 0) result = lastError();
  // The folder itself is narrowed before its contents are walked.
  if (below && S_ISDIR(info.st_mode)) {
    std::error_code inner = restrictBelow(fd);  // takes the descriptor
    return result ? result : inner;
  }
  return closeChecked(fd, result);
}

}  // namespace

std::error_code restrictToUser(const std::string& path, bool below) {
  return restrictOne(AT_FDCWD, path.c_str(), below);
}

// Picks the rights from the file's first bytes: 0755 for an ELF binary or a "#!" script, 0644 for
// the rest.
std::error_code setPlacedFileRights(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return lastError();
  struct stat status {};
  if (::fstat(fd, &status) != 0) return closeChecked(fd, lastError());
  if (!S_ISREG(status.st_mode)) return closeChecked(fd, std::make_error_code(std::errc::not_supported));
  char start[4] = {};
  ssize_t got = 0;
  do {
    got = ::read(fd, start, sizeof start);
  } while (got < 0 && errno == EINTR);
  std::error_code result = got < 0 ? lastError() : std::error_code();
  // Cut to what was read, so a file shorter than four bytes is judged by its own bytes and not by
  // the zeros that fill the array.
  const std::string_view head(start, got > 0 ? static_cast<std::size_t>(got) : 0);
  // The literal is split because a hex escape runs on through every hex digit, and the E of ELF is
  // one.
  const bool program = head == std::string_view(
                                   "\x7f"
                                   "ELF",
                                   4) ||
                       head.starts_with("#!");
  if (!result && ::fchmod(fd, program ? 0755 : 0644) != 0) result = lastError();
  return closeChecked(fd, result);
}

// Returns the reason as text for the first folder that others could change, or nullopt when the
// walk finds none. Folders above count too, since whoever can rename an entry there can swap the
// whole path below it.
std::optional<std::string> othersCanChange(const std::string& folder) {
  std::error_code error;
  // Links are followed: what counts is the folders the files end up in.
  const fs::path path = fs::weakly_canonical(fs::absolute(folder, error), error);
  if (error) return folder + " cannot be looked at: " + error.message();
  const uid_t user = ::geteuid();
  // For /srv/app this looks at /srv/app, /srv and /. The root is its own parent, which ends the
  // loop.
  for (fs::path at = path;; at = at.parent_path()) {
    struct stat status {};
    if (::stat(at.c_str(), &status) == 0) {
      if (status.st_uid != user && status.st_uid != 0) return at.string() + " belongs to another user";
      const bool openToOthers = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
      // In a folder above, the sticky bit is enough, as it stops users from renaming or removing
      // what others own: /tmp with 01777 passes there. As the folder asked about it does not,
      // because others could still add files to it.
      if (openToOthers && (at == path || (status.st_mode & S_ISVTX) == 0)) {
        return at.string() + " can be written by other users";
      }
    }
    if (at == at.parent_path()) return std::nullopt;
  }
}

std::error_code ExclusiveFile::create(const std::string& path, std::string_view bytes) {
  close();
  int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, kFileMode);
  if (fd < 0) return lastError();
  std::error_code error;
  // Someone who found the file before it was locked takes it for a dead
  // writer's: it is given up to them.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    error = errno == EWOULDBLOCK ? std::make_error_code(std::errc::resource_unavailable_try_again) : lastError();
  // Content is written only under the lock, so a file that can be locked by someone else is not
  // one still being written here.
  if (!error) error = writeAll(fd, bytes);
  if (error) {
    // A file created but not held and written must not stay behind as if it
    // were whole.
    ::unlink(path.c_str());
    ::close(fd);
    return error;
  }
  // The lock lasts as long as this open file, so the descriptor is kept instead of closed.
  fd_ = fd;
  return {};
}

// Takes the lock without waiting: resource_unavailable_try_again means that another holder has it.
// On any failure nothing is held and the file is left as it was.
std::error_code ExclusiveFile::holdExisting(const std::string& path) {
  close();
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return lastError();
  struct stat held {};
  std::error_code error;
  if (::fstat(fd, &held) != 0) {
    error = lastError();
  } else if (!S_ISREG(held.st_mode)) {
    error = std::make_error_code(S_ISDIR(held.st_mode) ? std::errc::is_a_directory : std::errc::not_supported);
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = errno == EWOULDBLOCK ? std::make_error_code(std::errc::resource_unavailable_try_again) : lastError();
  }
  if (error) {
    ::close(fd);
    return error;
  }
  fd_ = fd;
  return {};
}

// Tells whether path still names the very file held, by device and inode. It turns false once the
// file is removed, renamed away or replaced; lstat makes a link at the path count as another file.
bool ExclusiveFile::isStillAt(const std::string& path) const {
  struct stat held {
  }, named{};
  if (fd_ < 0 || ::fstat(fd_, &held) != 0 || ::lstat(path.c_str(), &named) != 0) return false;
  // While the file is held open its inode cannot be given to another file.
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

std::error_code ExclusiveFile::touch() const {
  if (::futimens(fd_, nullptr) != 0) return lastError();
  return {};
}

// Gives up the lock along with the descriptor but leaves the file at its path. The reset to -1
// makes a second call do nothing.
void ExclusiveFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::error_code renameReplacing(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return lastError();
  return {};
}

// Flushing a file does not flush its name; the folder's own fsync makes a created or renamed entry
// last through a crash.
std::error_code syncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return lastError();
  std::error_code result;
  if (::fsync(fd) != 0) result = lastError();
  return closeChecked(fd, result);
}

namespace {

// Hands out views into one reused buffer, valid only during the call to piece. A false from piece
// stops the reading and is no error. The descriptor stays open for the caller.
std::error_code readInPiecesFrom(int fd, const std::function<bool(std::string_view)>& piece) {
  std::vector<char> buffer(65536);
  std::error_code result;
  while (true) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) result = lastError();
    if (got <= 0) break;
    if (!piece(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) break;
  }
  return result;
}

}  // namespace

std::error_code readInPieces(const std::string& path, const std::function<bool(std::string_view)>& piece) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return lastError();
  std::error_code result = readInPiecesFrom(fd, piece);
  ::close(fd);
  return result;
}

std::error_code AppendingFile::open(const std::string& path) {
  close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kFileMode);
  return fd_ < 0 ? lastError() : std::error_code();
}

std::error_code AppendingFile::append(std::string_view bytes) {
  if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  return writeAll(fd_, bytes);
}

void AppendingFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::error_code appendToFile(const std::string& path, std::string_view bytes) {
  // One write call with O_APPEND: lines of different processes never mix.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kFileMode);
  if (fd < 0) return lastError();
  std::error_code result;
  ssize_t written = ::write(fd, bytes.data(), bytes.size());
  if (written < 0) {
    result = lastError();
  } else if (static_cast<std::size_t>(written) != bytes.size()) {
    // Only what the first call left is written: if it took 60 of 100 bytes, the last 40 follow.
    result = writeAll(fd, bytes.substr(static_cast<std::size_t>(written)));
  }
  return closeChecked(fd, result);
}

namespace {

// The size is only a hint for the first buffer; reading goes on until read returns 0, so pipes and
// growing files work too. For 10000 bytes the buffer is 10001, and the second read finds the end
// without a resize.
std::error_code readAll(int fd, std::string& bytes) {
  struct stat info {};
  std::size_t expected = ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  // One byte more than the size, so that a file read whole ends in one read of 0.
  bytes.resize(std::max<std::size_t>(expected + 1, 4096));
  std::size_t used = 0;
  std::error_code result;
  for (;;) {
    // A full buffer must grow first: a read of zero bytes returns 0 and would pass for the end of
    // the file.
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) result = lastError();
    if (got <= 0) break;
    used += static_cast<std::size_t>(got);
  }
  bytes.resize(used);
  return result;
}

}  // namespace

std::error_code readWholeFile(const std::string& path, std::string& bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return lastError();
  return closeChecked(fd, readAll(fd, bytes));
}

namespace {

// Folds the change time into nanoseconds: 2 s and 5 ns give 2000000005.
FileStamp stampFrom(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

}  // namespace

std::optional<FileStamp> stampOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return stampFrom(info);
}

namespace {

// Opens a regular file for reading, never blocking on a FIFO or a device put
// in its place (not_supported; a folder is_a_directory); fd is -1 on failure.
std::error_code openRegular(const std::string& path, int& fd, struct stat& info) {
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return lastError();
  std::error_code error;
  if (::fstat(fd, &info) != 0) {
    error = lastError();
  } else if (S_ISDIR(info.st_mode)) {
    error = std::make_error_code(std::errc::is_a_directory);
  } else if (!S_ISREG(info.st_mode)) {
    error = std::make_error_code(std::errc::not_supported);
  }
  if (error) {
    ::close(fd);
    fd = -1;
  }
  return error;
}

}  // namespace

std::error_code readWholeFile(const std::string& path, std::string& bytes, FileStamp& stamp, std::size_t maxBytes) {
  int fd = -1;
  struct stat info {};
  if (std::error_code error = openRegular(path, fd, info)) return error;
  if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
    return closeChecked(fd, std::make_error_code(std::errc::file_too_large));
  }
  // Taken before the bytes are read, so a write during the read can leave the stamp older than the
  // content but not newer.
  stamp = stampFrom(info);
  return closeChecked(fd, readAll(fd, bytes));
}

std::error_code readFileTail(const std::string& path, std::size_t maxBytes, std::string& bytes) {
  bytes.clear();
  int fd = -1;
  struct stat info {};
  if (std::error_code error = openRegular(path, fd, info)) return error;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // Skips to the tail: with 1000 bytes and a limit of 100, reading starts at 900. A file within
  // the limit is read from its start.
  if (size > maxBytes && ::lseek(fd, static_cast<off_t>(size - maxBytes), SEEK_SET) < 0) {
    return closeChecked(fd, lastError());
  }
  // The file may grow while it is read: no more than the tail asked for.
  std::error_code result = readInPiecesFrom(fd, [&](std::string_view piece) {
    // With a limit of 100 and 90 bytes held, a piece of 30 adds 10 and the reading stops. bytes
    // never exceeds maxBytes, so the subtraction cannot wrap.
    bytes.append(piece.substr(0, maxBytes - bytes.size()));
    return bytes.size() < maxBytes;
  });
  return closeChecked(fd, result);
}

std::error_code readStandardInput(std::string& bytes) { return readAll(STDIN_FILENO, bytes); }

}  // namespace marrowgate::platform
