/*
 * Holds files on Linux by copying their bytes into nameless files, whose descriptors stay open in
 * held_ until release closes them. The copy is filled through readPieces and writeAll; read and
 * writeTo later go to that copy alone, so a change at the path no longer reaches them. Neither
 * checks its index, which must be below count.
 */
#include "platform/held_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <array>
#include <string>

#include "platform/paths.h"

namespace marrowgate::platform {

namespace {

std::error_code lastError() { return {errno, std::system_category()}; }

// A write may take fewer bytes than asked, so the loop moves on by what was taken until nothing is
// left.
std::error_code writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

// Reads from the descriptor's start, piece by piece, until the end, the
// callback's false, or limit bytes.
std::error_code readPieces(int fd, std::uint64_t limit, const std::function<bool(std::string_view)>& piece) {
  std::array<char, 65536> buffer;
  off_t offset = 0;
  while (static_cast<std::uint64_t>(offset) < limit) {
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - offset));
    // Reading at explicit offsets ignores the descriptor's own position, which filling the copy
    // left at its end, so a copy can be read again and again.
    ssize_t got = ::pread(fd, buffer.data(), want, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    if (got == 0) break;
    offset += got;
    if (!piece({buffer.data(), static_cast<std::size_t>(got)})) break;
  }
  return {};
}

// An anonymous file in the folder: one without a name, or, where the file
// system cannot make those, a private file whose name is taken away at once.
int anonymousFileIn(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // These three errors mean that unnamed files are not supported here; after another error a named
  // file is not tried.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = joinPath(folder, ".held-XXXXXX");
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

}  // namespace

std::error_code HeldFiles::hold(const std::string& path, std::uint64_t maxBytes) {
  int source = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (source < 0) return lastError();
  struct stat info {};
  std::error_code error;
  if (::fstat(source, &info) != 0) error = lastError();
  if (!error && S_ISDIR(info.st_mode)) error = std::make_error_code(std::errc::is_a_directory);
  if (!error && !S_ISREG(info.st_mode)) error = std::make_error_code(std::errc::not_supported);
  int copy = -1;
  if (!error) {
    copy = anonymousFileIn(folderOf(path));
    if (copy < 0) error = lastError();
  }
  std::uint64_t size = 0;
  if (!error) {
    // With maxBytes 10, a file of 25 bytes is held as 11. The largest value stays as it is, since
    // adding one would wrap to 0 and copy nothing.
    std::uint64_t limit = maxBytes == UINT64_MAX ? maxBytes : maxBytes + 1;
    std::error_code writing;
    error = readPieces(source, limit, [&](std::string_view piece) {
      writing = writeAll(copy, piece.data(), piece.size());
      size += piece.size();
      return !writing;
    });
    // A callback's false ends readPieces without an error, so a failed write is carried out
    // separately.
    if (!error) error = writing;
  }
  ::close(source);
  if (error) {
    if (copy >= 0) ::close(copy);
    return error;
  }
  held_.push_back({path, copy, size});
  return {};
}

std::error_code HeldFiles::read(std::size_t index, const std::function<bool(std::string_view)>& piece) const {
  return readPieces(held_[index].copy, held_[index].size, piece);
}

std::error_code HeldFiles::writeTo(std::size_t index, const std::string& target, bool executable) const {
  // O_EXCL refuses a target that exists, so the unlink after a failure concerns a file created
  // here.
  int fd = ::open(target.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, executable ? 0700 : 0600);
  if (fd < 0) return lastError();
  std::error_code writing;
  std::error_code error = read(index, [&](std::string_view piece) {
    writing = writeAll(fd, piece.data(), piece.size());
    return !writing;
  });
  if (!error) error = writing;
  if (!error && ::fsync(fd) != 0) error = lastError();
  if (::close(fd) != 0 && !error) error = lastError();
  if (error) ::unlink(target.c_str());
  return error;
}

void HeldFiles::release() {
  for (auto& held : held_) ::close(held.copy);
  held_.clear();
}

}  // namespace marrowgate::platform
