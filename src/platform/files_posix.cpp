#include "platform/files.h"

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace marrowgate::platform {

namespace {

std::error_code lastError() { return {errno, std::system_category()}; }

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

std::error_code closeChecked(int fd, std::error_code result) {
  if (::close(fd) != 0 && !result) result = lastError();
  return result;
}

std::error_code writeNew(const std::string& path, int flags, std::string_view bytes, bool sync) {
  int fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return lastError();
  std::error_code result = writeAll(fd, bytes);
  if (!result && sync && ::fsync(fd) != 0) result = lastError();
  return closeChecked(fd, result);
}

}  // namespace

std::error_code writeFileDurably(const std::string& path, std::string_view bytes) {
  return writeNew(path, O_CREAT | O_TRUNC, bytes, true);
}

std::error_code createExclusively(const std::string& path, std::string_view bytes) {
  std::error_code result = writeNew(path, O_CREAT | O_EXCL, bytes, false);
  // A file created but not written must not stay behind as if it were whole.
  if (result && result != std::errc::file_exists) ::unlink(path.c_str());
  return result;
}

std::error_code renameReplacing(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return lastError();
  return {};
}

std::error_code syncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return lastError();
  std::error_code result;
  if (::fsync(fd) != 0) result = lastError();
  return closeChecked(fd, result);
}

std::error_code readInPieces(const std::string& path, const std::function<bool(std::string_view)>& piece) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return lastError();
  std::vector<char> buffer(65536);
  std::error_code result;
  while (true) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) result = lastError();
    if (got <= 0) break;
    if (!piece(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) break;
  }
  ::close(fd);
  return result;
}

std::error_code readAtMost(const std::string& path, std::size_t maxBytes, std::string& bytes) {
  bytes.clear();
  return readInPieces(path, [&](std::string_view piece) {
    bytes.append(piece.substr(0, maxBytes + 1 - bytes.size()));
    return bytes.size() <= maxBytes;
  });
}

std::error_code AppendingFile::open(const std::string& path) {
  close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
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
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return lastError();
  std::error_code result;
  ssize_t written = ::write(fd, bytes.data(), bytes.size());
  if (written < 0) {
    result = lastError();
  } else if (static_cast<std::size_t>(written) != bytes.size()) {
    result = writeAll(fd, bytes.substr(static_cast<std::size_t>(written)));
  }
  return closeChecked(fd, result);
}

namespace {

std::error_code readAll(int fd, std::string& bytes) {
  struct stat info {};
  std::size_t expected = ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  // One byte more than the size, so that a file read whole ends in one read of 0.
  bytes.resize(std::max<std::size_t>(expected + 1, 4096));
  std::size_t used = 0;
  std::error_code result;
  for (;;) {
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

std::error_code readWholeFile(const std::string& path, std::string& bytes, FileStamp& stamp) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return lastError();
  struct stat info {};
  if (::fstat(fd, &info) != 0) return closeChecked(fd, lastError());
  stamp = stampFrom(info);
  return closeChecked(fd, readAll(fd, bytes));
}

std::error_code readStandardInput(std::string& bytes) { return readAll(STDIN_FILENO, bytes); }

}  // namespace marrowgate::platform
