// Reads arbitrary bytes as a release manifest. Whatever reads must write a
// text that reads back to the same manifest, and verifying it (against a key
// taken from the input) answers without failing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/release/base64.h"
#include "core/release/release_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manifest = marrowgate::ReleaseManifest::parse(text);
  if (!manifest) {
    if (manifest.failure().kind != marrowgate::FailureKind::invalid) std::abort();
    return 0;
  }
  std::string written = manifest->toJson();
  auto again = marrowgate::ReleaseManifest::parse(written);
  if (!again || again->toJson() != written || again->signedText() != manifest->signedText()) std::abort();
  std::string key(32, '\0');
  for (std::size_t i = 0; i < size && i < key.size(); ++i) key[i] = text[size - 1 - i];
  (void)manifest->verify(marrowgate::encodeBase64(key));
  return 0;
}
