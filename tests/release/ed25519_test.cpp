// Ed25519 verification against RFC 8032's vectors, against libcrypto's own
// Ed25519 over many random keys, messages and signatures, and at the edge
// cases where careful verifiers part from careless ones.
#include "core/release/ed25519.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <string>

#include "ed25519_vectors.h"
#include "release_signing.h"

namespace marrowgate {
namespace {

using testing::fromHex;

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
// Only a borrowed pointer, with no length and no terminator: the text must outlive its use, and
// the caller passes the size beside it.
const auto* bytesOf(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// libcrypto's Ed25519: the oracle.
struct Oracle {
  static std::string publicKeyOf(std::string_view seed) {
    return testing::SigningKey(std::string(seed)).rawPublicKey();
  }
  static std::string sign(std::string_view seed, std::string_view message) {
    return testing::SigningKey(std::string(seed)).sign(message);
  }
  // Folds each way to fail into false, whether libcrypto will not take the key at all or finds the
  // signature wrong, so that the tests can compare one yes or no with verifyEd25519's answer.
  static bool verify(std::string_view message, std::string_view publicKey, std::string_view signature) {
    Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytesOf(publicKey), publicKey.size()),
            &EVP_PKEY_free);
    if (!key) return false;
    Context context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing. For the same reason the message
    // goes through the one-shot EVP_DigestVerify and not through updates.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // The call answers 1 for a good signature, and 0 or another value for a bad one or an error,
    // so it must be compared with 1 and not just tested for non-zero.
    return EVP_DigestVerify(context.get(), bytesOf(signature), signature.size(), bytesOf(message), message.size()) == 1;
  }
};

TEST(Ed25519, TheVectorsOfRfc8032) {
  for (const auto& vector : testing::kRfc8032Vectors) {
    std::string key = fromHex(vector.publicKey), message = fromHex(vector.message),
                signature = fromHex(vector.signature);
    // The vectors as written here are the vectors: the oracle makes the same.
    EXPECT_EQ(Oracle::publicKeyOf(fromHex(vector.secret)), key);
    EXPECT_EQ(Oracle::sign(fromHex(vector.secret), message), signature);
    EXPECT_TRUE(verifyEd25519(message, key, signature)) << vector.publicKey;
    EXPECT_FALSE(verifyEd25519(message + "x", key, signature)) << vector.publicKey;
  }
}

TEST(Ed25519, AgreesWithLibcryptoOnRandomKeysMessagesAndOneBitCorruptions) {
  // A fixed seed makes each run draw the same keys, messages and flipped bits, so a round named in
  // a failure can be run again.
  std::mt19937_64 random(20261217);
  auto bytes = [&](std::size_t count) {
    std::string out(count, '\0');
    for (auto& byte : out) byte = static_cast<char>(random() & 0xFF);
    return out;
  };
  // Flips one bit among the count bytes that start at from, in its own copy of the text. With from
  // 32 and count 32 the bit falls in 256 to 511: a draw of 9 gives bit 265, which is bit 1 of byte
  // 33. The count must not be zero, as it is a divisor.
  auto flipOneBit = [&](std::string text, std::size_t from, std::size_t count) {
    std::size_t bit = from * 8 + random() % (count * 8);
    text[bit / 8] = static_cast<char>(text[bit / 8] ^ (1 << (bit % 8)));
    return text;
  };
  int accepted = 0, refused = 0;
  for (int round = 0; round < 120; ++round) {
    std::string seed = bytes(32);
    // Lengths run from 0 to 199, so an empty message can come up. The "message" case then uses a
    // one-byte message, since flipOneBit cannot work on no bytes.
    std::string message = bytes(random() % 200);
    std::string key = Oracle::publicKeyOf(seed);
    std::string signature = Oracle::sign(seed, message);
    struct Case {
      const char* what;
      std::string message, key, signature;
    };
    // One untouched case and five spoiled ones. The first 32 bytes of a signature are R and the
    // last 32 are S, and each half is spoiled by itself. Braced initializers run from left to
    // right, so the random draws keep their order.
    const Case cases[] = {
        {"valid", message, key, signature},
        {"R", message, key, flipOneBit(signature, 0, 32)},
        {"S", message, key, flipOneBit(signature, 32, 32)},
        {"key", message, flipOneBit(key, 0, 32), signature},
        {"message", message.empty() ? std::string("\x01") : flipOneBit(message, 0, message.size()), key, signature},
        {"random signature", message, key, bytes(64)},
    };
    for (const auto& c : cases) {
      bool oracle = Oracle::verify(c.message, c.key, c.signature);
      // ASSERT stops at the first disagreement, and the message names the round and the part that
      // was spoiled.
      ASSERT_EQ(verifyEd25519(c.message, c.key, c.signature), oracle) << "round " << round << ", " << c.what;
      (oracle ? accepted : refused) += 1;
    }
  }
  // Every valid signature held, and every corruption was refused.
  EXPECT_EQ(accepted, 120);
  // Agreement alone would also hold if both verifiers refused everything or took everything. The
  // totals rule that out: 120 rounds give 120 accepted and 5 * 120 = 600 refused.
  EXPECT_EQ(refused, 5 * 120);
}

// Little-endian 32 bytes of a small number, with the sign bit when asked.
std::string encoded(unsigned value, bool sign = false) {
  // An encoded point is its y in the low 255 bits, with the sign of x in the top bit of byte 31.
  // Only one byte of the value is written, so it must stay below 256. A y of 1 is the identity,
  // (0, 1).
  std::string bytes(32, '\0');
  bytes[0] = static_cast<char>(value);
  if (sign) bytes[31] = static_cast<char>(0x80);
  return bytes;
}
// p + delta, which does not fit below p: a non-canonical encoding of delta.
std::string aboveP(unsigned delta) {
  // p is 2^255 - 19, which in little-endian bytes is ed, then thirty ff, then 7f. Only the first
  // byte is raised and nothing is carried, so delta may be at most 18: 0xED + 18 is 0xFF.
  std::string bytes(32, '\xff');
  bytes[0] = static_cast<char>(0xED + delta);
  bytes[31] = '\x7f';
  return bytes;
}
// The order of the base point, little-endian like S itself. A verifier that follows the RFC takes
// S only below this number.
const std::string kL = fromHex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");

TEST(Ed25519, EdgeCasesAreRefusedAsTheRulesSayAndWhereLibcryptoDiffersThatIsKnown) {
  const std::string seed = fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  const std::string key = Oracle::publicKeyOf(seed);
  const std::string message = "marrowgate";
  const std::string signature = Oracle::sign(seed, message);
  // S + L: the equation still holds, since L times B is the identity.
  std::string sPlusL = signature;
  unsigned carry = 0;
  // Adds byte by byte from the lowest, as in 0xF0 + 0xED = 0x1DD, which leaves 0xDD and carries 1.
  // The casts matter where char is signed. S is below L, so the sum is below 2^254 and nothing is
  // carried out of the last byte.
  for (int i = 0; i < 32; ++i) {
    unsigned sum = static_cast<unsigned char>(sPlusL[32 + i]) + static_cast<unsigned char>(kL[i]) + carry;
    sPlusL[32 + i] = static_cast<char>(sum & 0xFF);
    carry = sum >> 8;
  }
  // With the identity as both key and R and with S zero, both sides of the equation are the
  // identity whatever the challenge is. That makes it a base for the cases that change only how a
  // point is written.
  const std::string identity = encoded(1);
  const std::string zero(32, '\0');
  const std::string orderTwo = aboveP(0).replace(0, 1, 1, '\xec');  // y = p - 1: (0, -1)
  struct Case {
    const char* what;
    std::string message, key, signature;
    bool expected;
    bool libcrypto;  // what libcrypto answers, where it is known to differ
  };
  // The two verifiers part in two rows, both about the key: y written as p + 1, and the identity
  // with its sign bit set. libcrypto takes those, while verifyEd25519 wants the one canonical
  // form. The same two spellings used for R are refused by both.
  const Case cases[] = {
      {"S equal to L", message, key, signature.substr(0, 32) + kL, false, false},
      {"S above L with the equation holding", message, key, sPlusL, false, false},
      {"the identity as key and R, S zero", message, identity, identity + zero, true, true},
      {"R the identity written with y = p + 1", message, identity, aboveP(1) + zero, false, false},
      {"the key the identity written with y = p + 1", message, aboveP(1), identity + zero, false, true},
      {"the key the identity with the sign bit set", message, encoded(1, true), identity + zero, false, true},
      {"R the identity with the sign bit set", message, identity, encoded(1, true) + zero, false, false},
      {"a key whose y is on no point", message, encoded(2), signature, false, false},
      {"R whose y is on no point", message, key, encoded(2) + signature.substr(32), false, false},
      {"a key of 31 bytes", message, key.substr(1), signature, false, false},
      {"a signature of 63 bytes", message, key, signature.substr(1), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verifyEd25519(c.message, c.key, c.signature), c.expected) << c.what;
    EXPECT_EQ(Oracle::verify(c.message, c.key, c.signature), c.libcrypto) << "libcrypto: " << c.what;
  }
  // A key of order 2 with R the identity and S zero holds exactly when the
  // challenge k is even: no check refuses small-order points, as in
  // libcrypto, so both outcomes come up over a few messages.
  int held = 0;
  // Sixteen one-letter messages. The challenge hashes R, the key and the message, so a new letter
  // is enough to draw a new k.
  for (char c = 'a'; c <= 'p'; ++c) {
    std::string text(1, c);
    bool ours = verifyEd25519(text, orderTwo, identity + zero);
    EXPECT_EQ(ours, Oracle::verify(text, orderTwo, identity + zero)) << text;
    held += ours;
  }
  // Together the two bounds ask for 1 to 15 of the 16 to hold, so a verifier that refuses this key
  // outright fails here, and so does one that always takes it.
  EXPECT_GT(held, 0);
  EXPECT_LT(held, 16);
}

}  // namespace
}  // namespace marrowgate
