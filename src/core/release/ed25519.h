// Ed25519 signature verification (RFC 8032, cofactorless), carried by the
// system itself over arbitrary-precision integers; SHA-512 from libcrypto.
#pragma once

#include <string_view>

namespace marrowgate {

// True only when the 64-byte signature (R then S) over the message holds
// for the 32-byte public key: R and the key decode to points (a y of p or
// more is refused), S is below the group order L, and [S]B = R + [k]A
// with k = SHA-512(R || key || message) mod L. No multiplication by the
// cofactor and no refusal of small-order points.
bool verifyEd25519(std::string_view message, std::string_view publicKey, std::string_view signature);

}  // namespace marrowgate
