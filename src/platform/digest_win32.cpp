#include "platform/digest.h"

#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>

#include <algorithm>

namespace marrowgate::platform {

struct Digest::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  ULONG length = 0;
  bool good = false;
};

Digest::Digest(Kind kind) : state_(std::make_unique<State>()) {
  ULONG written = 0;
  state_->good =
      BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(
          &state_->algorithm, kind == Kind::sha256 ? BCRYPT_SHA256_ALGORITHM : BCRYPT_SHA512_ALGORITHM, nullptr, 0)) &&
      BCRYPT_SUCCESS(::BCryptGetProperty(state_->algorithm, BCRYPT_HASH_LENGTH,
                                         reinterpret_cast<PUCHAR>(&state_->length), sizeof state_->length, &written,
                                         0)) &&
      BCRYPT_SUCCESS(::BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0));
}

Digest::~Digest() {
  if (state_->hash != nullptr) ::BCryptDestroyHash(state_->hash);
  if (state_->algorithm != nullptr) ::BCryptCloseAlgorithmProvider(state_->algorithm, 0);
}

void Digest::add(std::string_view piece) {
  while (state_->good && !piece.empty()) {
    ULONG size = static_cast<ULONG>(std::min<std::size_t>(piece.size(), 1 << 30));
    state_->good = BCRYPT_SUCCESS(
        ::BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(piece.data())), size, 0));
    piece.remove_prefix(size);
  }
}

std::string Digest::finish() {
  std::string digest(state_->length, '\0');
  if (!state_->good ||
      !BCRYPT_SUCCESS(::BCryptFinishHash(state_->hash, reinterpret_cast<PUCHAR>(digest.data()), state_->length, 0))) {
    return {};
  }
  return digest;
}

std::string encodeBase64Padded(std::string_view bytes) {
  if (bytes.empty()) return {};
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
  DWORD length = 0;
  if (::CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, nullptr, &length) == 0) return {};
  std::string text(length, '\0');
  if (::CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, text.data(), &length) == 0) return {};
  text.resize(length);
  return text;
}

bool decodeBase64Groups(std::string_view text, std::string& bytes) {
  bytes.clear();
  if (text.empty()) return true;
  DWORD length = static_cast<DWORD>(text.size() / 4 * 3);
  bytes.assign(length, '\0');
  if (::CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                             reinterpret_cast<BYTE*>(bytes.data()), &length, nullptr, nullptr) == 0) {
    return false;
  }
  bytes.resize(length);
  return true;
}

}  // namespace marrowgate::platform
