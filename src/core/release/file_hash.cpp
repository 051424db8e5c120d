/*
 * Turns bytes into lowercase SHA-256 text: each free function feeds a local Sha256, which passes
 * the pieces to the platform's digest, and reads the result once at the end.
 */
#include "core/release/file_hash.h"

#include <memory>

#include <fmt/format.h>

#include "platform/digest.h"
#include "platform/files.h"

namespace marrowgate {

namespace {

std::string hexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // Unsigned bytes keep the shifted index from 0 to 15 even where char is signed; 0xAF becomes
  // "a", then "f".
  for (unsigned char byte : bytes) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0F]);
  }
  return hex;
}

}  // namespace

struct Sha256::Context {
  platform::Digest digest{platform::Digest::Kind::sha256};
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {}

// Defined here, where Context is complete, because unique_ptr cannot delete the type the header
// only declares.
Sha256::~Sha256() = default;

void Sha256::add(std::string_view piece) { context_->digest.add(piece); }

std::string Sha256::hex() {
  std::string digest = context_->digest.finish();
  // A digest the system could not make matches no file's.
  if (digest.empty()) throw std::bad_alloc();
  return hexOf(digest);
}

Result<std::string> sha256OfFile(const std::string& path) {
  Sha256 digest;
  std::error_code error = platform::readInPieces(path, [&](std::string_view piece) {
    digest.add(piece);
    return true;
  });
  if (error) return Failure::io(fmt::format("Could not read {}: {}.", path, error.message()));
  return digest.hex();
}

std::string sha256Hex(std::string_view bytes) {
  Sha256 digest;
  digest.add(bytes);
  return digest.hex();
}

}  // namespace marrowgate
