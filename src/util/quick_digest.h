// A quick 128-bit digest of bytes under a seed (XXH3): for finding pieces of
// a text again by their bytes without keeping them, never for standing
// against someone who knows the seed.
#pragma once

#include <cstdint>
#include <string_view>

namespace marrowgate::util {

struct QuickDigest {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  bool operator==(const QuickDigest&) const = default;
};

QuickDigest quickDigest(std::string_view bytes, std::uint64_t seed);

}  // namespace marrowgate::util
