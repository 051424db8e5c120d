/*
 * Draws a random 32-byte seed for a key and writes its public half as base64; the raw public key
 * and the signatures come from the per-system sources.
 */
#include "signing_key.h"

#include <gtest/gtest.h>

#include "core/release/base64.h"
#include "platform/random.h"

namespace marrowgate::testing {

SigningKey::SigningKey() : seed_(32, '\0') {
  EXPECT_TRUE(platform::secureRandomBytes(reinterpret_cast<unsigned char*>(seed_.data()), seed_.size()));
}

std::string SigningKey::publicKey() const { return encodeBase64(rawPublicKey()); }

}  // namespace marrowgate::testing
