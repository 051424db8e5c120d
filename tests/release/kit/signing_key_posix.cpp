// Signs through libcrypto, as the release script does.
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <memory>

#include "signing_key.h"

namespace marrowgate::testing {

namespace {

// Builds the key anew from the seed on each call, and the returned pointer frees it. An Ed25519
// raw private key is its 32-byte seed; libcrypto returns null for another length.
std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> privateKey(const std::string& seed) {
  return {EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(seed.data()),
                                       seed.size()),
          &EVP_PKEY_free};
}

}  // namespace

std::string SigningKey::rawPublicKey() const {
  auto key = privateKey(seed_);
  std::string bytes(32, '\0');
  // Goes in as the room in the buffer and comes back as the bytes written.
  std::size_t length = 32;
  EXPECT_EQ(EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(bytes.data()), &length), 1);
  return bytes;
}

std::string SigningKey::sign(std::string_view message) const {
  auto key = privateKey(seed_);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::string signature(64, '\0');
  std::size_t length = 64;
  // The digest stays null because Ed25519 does its own hashing, and libcrypto refuses a digest
  // named for it.
  EXPECT_EQ(EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()), 1);
  // Signs the message in one call, since Ed25519 has no update and final steps in libcrypto.
  EXPECT_EQ(EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                           reinterpret_cast<const unsigned char*>(message.data()), message.size()),
            1);
  return signature;
}

}  // namespace marrowgate::testing
