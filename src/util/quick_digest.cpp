#include "util/quick_digest.h"

// The library is used as its header alone, on every system alike.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace marrowgate::util {

QuickDigest quickDigest(std::string_view bytes, std::uint64_t seed) {
  XXH128_hash_t digest = XXH3_128bits_withSeed(bytes.data(), bytes.size(), seed);
  return {digest.low64, digest.high64};
}

}  // namespace marrowgate::util
