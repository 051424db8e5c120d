#include "platform/random.h"

#include <sys/random.h>
#include <cerrno>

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

}  // namespace marrowgate::platform
