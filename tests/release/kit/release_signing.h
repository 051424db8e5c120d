// Release manifests signed by a test's key, as the release script signs
// them.
#pragma once

#include <string>
#include <vector>

#include "core/release/base64.h"
#include "core/release/release_manifest.h"
#include "signing_key.h"

namespace marrowgate::testing {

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
