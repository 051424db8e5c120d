/*
 * Computes SHA-256 through one incremental digest object that both helpers share: a file is fed to
 * it piece by piece, so it need not be held in memory whole, and a text is added in one go. The
 * result is then written out as hexadecimal.
 */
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
  hex.reserve(std::size_t{length} * 2);
  for (unsigned i = 0; i < length; ++i) {
    // High half first, so the byte 0x0A becomes "0a" and every byte takes two digits.
    hex.push_back(kDigits[bytes[i] >> 4]);
    hex.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return hex;
}

}  // namespace

struct Sha256::Context {
  DigestContext digest{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  // A missing context and a failed start both throw, so a constructed object has a digest ready
  // for add.
  if (!context_->digest || EVP_DigestInit_ex(context_->digest.get(), EVP_sha256(), nullptr) != 1) {
    throw std::bad_alloc();
  }
}

// Defined here because unique_ptr needs the complete Context to delete it, and the header only
// declares that type.
Sha256::~Sha256() = default;

void Sha256::add(std::string_view piece) { EVP_DigestUpdate(context_->digest.get(), piece.data(), piece.size()); }

// Finishes the digest, so call it once, after the last add.
std::string Sha256::hex() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned length = 0;
  EVP_DigestFinal_ex(context_->digest.get(), digest.data(), &length);
  return hexOf(digest.data(), length);
}

Result<std::string> sha256OfFile(const std::string& path) {
  Sha256 digest;
  std::error_code error = platform::readInPieces(path, [&](std::string_view piece) {
    digest.add(piece);
    return true;
  });
  // On a failed read the digest covers only part of the file, so it is dropped and the error
  // returned.
  if (error) return Failure::io(fmt::format("Could not read {}: {}.", path, error.message()));
  return digest.hex();
}

std::string sha256Hex(std::string_view bytes) {
  Sha256 digest;
  digest.add(bytes);
  return digest.hex();
}

}  // namespace marrowgate
