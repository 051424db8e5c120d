#include "core/release/file_hash.h"

#include <openssl/evp.h>

#include <array>
#include <memory>

#include <fmt/format.h>

#include "platform/files.h"

namespace marrowgate {

namespace {

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

std::string hexOf(const unsigned char* bytes, unsigned length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned i = 0; i < length; ++i) {
    hex.push_back(kDigits[bytes[i] >> 4]);
    hex.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return hex;
}

// Feeds pieces to a SHA-256 digest.
class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
  }
  void add(const void* bytes, std::size_t size) { EVP_DigestUpdate(context_.get(), bytes, size); }
  std::string hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned length = 0;
    EVP_DigestFinal_ex(context_.get(), digest.data(), &length);
    return hexOf(digest.data(), length);
  }

 private:
  DigestContext context_;
};

}  // namespace

Result<std::string> sha256OfFile(const std::string& path) {
  Sha256 digest;
  std::error_code error =
      platform::readInPieces(path, [&](std::string_view piece) {
        digest.add(piece.data(), piece.size());
        return true;
      });
  if (error) return Failure::io(fmt::format("Could not read {}: {}.", path, error.message()));
  return digest.hex();
}

std::string sha256Hex(std::string_view bytes) {
  Sha256 digest;
  digest.add(bytes.data(), bytes.size());
  return digest.hex();
}

}  // namespace marrowgate
