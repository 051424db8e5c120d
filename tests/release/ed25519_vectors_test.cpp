// Ed25519 verification against RFC 8032's vectors alone, for a system
// without libcrypto to compare with.
#include <gtest/gtest.h>

#include "core/release/ed25519.h"
#include "ed25519_vectors.h"

namespace marrowgate {
namespace {

using testing::fromHex;

TEST(Ed25519, VerifiesTheVectorsOfRfc8032AndNothingChanged) {
  for (const auto& vector : testing::kRfc8032Vectors) {
    std::string key = fromHex(vector.publicKey), message = fromHex(vector.message),
                signature = fromHex(vector.signature);
    EXPECT_TRUE(verifyEd25519(message, key, signature)) << vector.publicKey;
    EXPECT_FALSE(verifyEd25519(message + "x", key, signature)) << vector.publicKey;
    std::string flipped = signature;
    flipped[40] = static_cast<char>(flipped[40] ^ 1);
    EXPECT_FALSE(verifyEd25519(message, key, flipped)) << vector.publicKey;
  }
}

}  // namespace
}  // namespace marrowgate
