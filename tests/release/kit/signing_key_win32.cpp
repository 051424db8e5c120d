// Signs through the release lab (release_lab.h): the system has no
// Ed25519 signer of its own.
#include <string>

#include "core/release/base64.h"
#include "release_lab.h"
#include "signing_key.h"

namespace marrowgate::testing {

namespace {

std::string hexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

}  // namespace

std::string SigningKey::rawPublicKey() const { return lab::ask("GET", "/public", {{"seed", hexOf(seed_)}}); }

std::string SigningKey::sign(std::string_view message) const {
  return lab::ask("POST", "/sign", {{"seed", hexOf(seed_)}}, message);
}

}  // namespace marrowgate::testing
