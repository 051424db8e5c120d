#include "platform/random.h"

#include <cassert>
#include <vector>

namespace marrowgate::platform {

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
