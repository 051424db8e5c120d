// A throwaway Ed25519 key made for one test, which signs as the release
// script signs.
#pragma once

#include <string>
#include <string_view>

namespace marrowgate::testing {

class SigningKey {
 public:
  SigningKey();  // from a random seed
  explicit SigningKey(std::string seed) : seed_(std::move(seed)) {}

  // The public key's 32 bytes, and as a channel names it (base64).
  std::string rawPublicKey() const;
  std::string publicKey() const;

  std::string sign(std::string_view message) const;

 private:
  std::string seed_;
};

}  // namespace marrowgate::testing
