// SHA-256 and SHA-512 digests from the system's own cryptography.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace marrowgate::platform {

class Digest {
 public:
  enum class Kind { sha256, sha512 };

  explicit Digest(Kind kind);
  ~Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  void add(std::string_view piece);
  // The digest of everything added, as bytes (32 or 64 of them); the empty
  // text when the system could not make it.
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Standard base64 with padding, the system's own codec; decoding yields
// nothing for text that is not base64 of whole groups.
std::string encodeBase64Padded(std::string_view bytes);
bool decodeBase64Groups(std::string_view text, std::string& bytes);

}  // namespace marrowgate::platform
