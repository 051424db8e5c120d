#include "platform/random.h"

#include <sys/random.h>
#include <cassert>
#include <cerrno>
#include <vector>

namespace marrowgate::platform {

bool secureRandomBytes(unsigned char* buffer, std::size_t size) {
  // The kernel's generator: no library to initialise, so a short-lived
  // program pays nothing for it.
  while (size > 0) {
    ssize_t got = ::getrandom(buffer, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    buffer += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

std::optional<std::string> randomText(std::string_view alphabet, std::size_t count) {
  assert(!alphabet.empty() && 256 % alphabet.size() == 0);
  std::vector<unsigned char> bytes(count);
  if (!secureRandomBytes(bytes.data(), bytes.size())) return std::nullopt;
  std::string out;
  out.reserve(count);
  for (unsigned char b : bytes) out.push_back(alphabet[b % alphabet.size()]);
  return out;
}

}  // namespace marrowgate::platform
