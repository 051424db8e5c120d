#include "platform/random.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

namespace marrowgate::platform {

bool secureRandomBytes(unsigned char* buffer, std::size_t size) {
  // The system's preferred generator: no algorithm handle to open first.
  while (size > 0) {
    ULONG piece = static_cast<ULONG>(std::min<std::size_t>(size, 1 << 30));
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, buffer, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
    buffer += piece;
    size -= piece;
  }
  return true;
}

}  // namespace marrowgate::platform
