// Reading files that outside callers name, with every check made on the file
// actually opened: a swapped path cannot slip past, and a FIFO never blocks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace marrowgate::platform {

// An absolute path that names a file by the plain way: for Linux, "/" first,
// at most 1000 characters, no control character, no "." or ".." segment, and
// not under /dev, /proc or /sys.
bool isPlainLocalPath(std::string_view path);

enum class LocalFileStatus {
  ok,
  notLocal,      // on a network file system
  linkedFolder,  // a folder on the way is a link
  link,          // the path itself is a link
  notFound,
  notFile,  // a folder, FIFO, socket or device
  empty,
  tooLarge,
  unreadable,
};

struct LocalFile {
  LocalFileStatus status = LocalFileStatus::unreadable;
  std::string bytes;
};

// Reads a whole regular file of at most maxBytes that lies on a local file
// system and is reached without links. The path must be plain and local.
LocalFile readLocalFile(const std::string& path, std::size_t maxBytes);

}  // namespace marrowgate::platform
