#include "platform/files.h"

#include <utility>

namespace marrowgate::platform {

ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

std::error_code readAtMost(const std::string& path, std::size_t maxBytes, std::string& bytes) {
  bytes.clear();
  return readInPieces(path, [&](std::string_view piece) {
    bytes.append(piece.substr(0, maxBytes + 1 - bytes.size()));
    return bytes.size() <= maxBytes;
  });
}

}  // namespace marrowgate::platform
