// A throwaway Ed25519 key made for one test, and manifests it signs: the
// way the release script signs, through libcrypto.
#pragma once

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/release/base64.h"
#include "core/release/release_manifest.h"

namespace marrowgate::testing {

class SigningKey {
 public:
  SigningKey() : seed_(32, '\0') { EXPECT_EQ(RAND_bytes(reinterpret_cast<unsigned char*>(seed_.data()), 32), 1); }
  explicit SigningKey(std::string seed) : seed_(std::move(seed)) {}

  // The public key's 32 bytes, and as a channel names it (base64).
  std::string rawPublicKey() const {
    auto key = pkey();
    std::string bytes(32, '\0');
    std::size_t length = 32;
    EXPECT_EQ(EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(bytes.data()), &length), 1);
    return bytes;
  }
  std::string publicKey() const { return encodeBase64(rawPublicKey()); }

  std::string sign(std::string_view message) const {
    auto key = pkey();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::string signature(64, '\0');
    std::size_t length = 64;
    EXPECT_EQ(EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()), 1);
    EXPECT_EQ(EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                             reinterpret_cast<const unsigned char*>(message.data()), message.size()),
              1);
    return signature;
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey() const {
    return {EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                         reinterpret_cast<const unsigned char*>(seed_.data()), 32),
            &EVP_PKEY_free};
  }
  std::string seed_;
};

struct ManifestFields {
  std::string version = "0.3.0";
  std::string filesUrl = "https://releases.example.org/0.3.0/";
  ExpiryTime expires = std::chrono::sys_days{std::chrono::year(2027) / 4 / 28} + std::chrono::hours(12);
  std::vector<ReleaseFile> files;
};

// A JSON string of the text (the texts here need no escapes).
inline std::string jsonText(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The manifest's JSON with the signature the key makes over its fields.
inline std::string signedManifest(const SigningKey& key, const ManifestFields& fields) {
  std::string files;
  for (const auto& file : fields.files) {
    files += (files.empty() ? "" : ", ") + std::string("{\"path\": ") + jsonText(file.path) +
             ", \"sha256\": " + jsonText(file.sha256) + ", \"size\": " + std::to_string(file.size) + "}";
  }
  std::string text = ReleaseManifest::signedTextOf(fields.version, fields.filesUrl, fields.expires, fields.files);
  return "{\"format\": \"marrowgate-release/2\", \"version\": " + jsonText(fields.version) +
         ", \"files_url\": " + jsonText(fields.filesUrl) +
         ", \"expires\": " + jsonText(ReleaseManifest::formatExpiry(fields.expires)) + ", \"files\": [" + files +
         "], \"signature\": " + jsonText(encodeBase64(key.sign(text))) + "}";
}

}  // namespace marrowgate::testing
