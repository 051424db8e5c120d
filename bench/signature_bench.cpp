// Verifying one release manifest's signature with the system's own Ed25519,
// beside libcrypto's Ed25519 verification of the same signature (the floor).
// Alternating rounds; the median of each.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/release/base64.h"
#include "core/release/ed25519.h"
#include "core/release/release_manifest.h"

using namespace marrowgate;

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
// Gives the view's own bytes in the type libcrypto takes. Nothing is copied, so the text must
// outlive the pointer.
const unsigned char* bytesOf(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// Takes its values by copy and sorts that copy. The 200 samples of a run give index 100, the upper
// of the two middle values.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  // A manifest of a release's size: the three programs and 40 more files.
  std::vector<ReleaseFile> files = {{"app/marrowgate", std::string(64, 'a'), 5000000},
                                    {"bin/orrin", std::string(64, 'b'), 6000000},
                                    {"bin/orrin_quietw", std::string(64, 'b'), 6000000}};
  for (int i = 0; i < 40; ++i) files.push_back({"app/data/file" + std::to_string(i), std::string(64, 'c'), i});
  std::string message = ReleaseManifest::signedTextOf(
      "0.3.0", "https://releases.example.org/0.3.0/",
      std::chrono::sys_days{std::chrono::year(2027) / 4 / 28} + std::chrono::hours(12), files);

  unsigned char seed[32];
  // The key is new in each run, so the signature differs from run to run while the signed text
  // stays the same.
  RAND_bytes(seed, sizeof seed);
  Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, 32), &EVP_PKEY_free);
  std::string publicKey(32, '\0'), signature(64, '\0');
  // The length is read and written by libcrypto: it holds the room available before a call and the
  // bytes written after it. That is why it is set again to 64 before signing.
  std::size_t length = 32;
  EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(publicKey.data()), &length);
  Context signer(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  length = 64;
  // The digest argument stays null because Ed25519 does its own hashing and signs the whole
  // message in one call.
  EVP_DigestSignInit(signer.get(), nullptr, nullptr, nullptr, key.get());
  EVP_DigestSign(signer.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytesOf(message),
                 message.size());

  auto ours = [&] { return verifyEd25519(message, publicKey, signature); };
  // Builds the key and the context anew on each call, so the floor starts from the raw 32 key
  // bytes, just as the other verifier does.
  auto floor = [&] {
    Key verifier(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytesOf(publicKey), 32), &EVP_PKEY_free);
    Context context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, verifier.get());
    // Only 1 means a valid signature; a mismatch gives 0 and other errors may give negative
    // values, which a plain truth test would accept.
    return EVP_DigestVerify(context.get(), bytesOf(signature), 64, bytesOf(message), message.size()) == 1;
  };
  // Both must accept the signature before the timing starts, since a verifier that rejects early
  // would give a misleadingly short time.
  if (!ours() || !floor()) {
    std::fprintf(stderr, "The signature does not verify.\n");
    return 1;
  }
  std::vector<double> oursTimes, floorTimes;
  for (int round = 0; round < 200; ++round) {
    for (int which = 0; which < 2; ++which) {
      auto start = std::chrono::steady_clock::now();
      bool held = which == 0 ? ours() : floor();
      double micros = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
      if (!held) return 1;
      (which == 0 ? oursTimes : floorTimes).push_back(micros);
    }
  }
  // The ratio divides the two medians: 900 us against 100 us would print 9.0 x.
  double o = median(oursTimes), f = median(floorTimes);
  std::printf("manifest of %zu files, signed text %zu bytes\n", files.size(), message.size());
  std::printf("verifyEd25519 (Boost.Multiprecision)  %8.1f us\n", o);
  std::printf("libcrypto Ed25519 (the floor)         %8.1f us\n", f);
  std::printf("ratio                                 %8.1f x (goal: within 20 x)\n", o / f);
  return 0;
}
