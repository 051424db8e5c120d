/*
 * Checks the form of base64 text and leaves the conversion itself to the platform layer. The
 * lenient decoder only restores the padding and then calls the strict one, so both hold to the
 * same alphabet.
 */
#include "core/release/base64.h"

#include "platform/digest.h"

namespace marrowgate {

namespace {

bool isBase64Letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::string encodeBase64(std::string_view bytes) { return platform::encodeBase64Padded(bytes); }

std::optional<std::string> decodeBase64Padded(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // At most two "=" count as padding; a third meets the letter check, which refuses "A===".
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  for (std::size_t i = 0; i + padding < text.size(); ++i) {
    if (!isBase64Letter(text[i])) return std::nullopt;
  }
  std::string bytes;
  if (!platform::decodeBase64Groups(text, bytes)) return std::nullopt;
  return bytes;
}

std::optional<std::string> decodeBase64(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  if (text.size() % 4 == 1) return std::nullopt;  // no whole byte in its last group
  std::string padded(text);
  // Six letters get two "=", seven get one; the outer remainder makes it none for eight.
  padded.append((4 - padded.size() % 4) % 4, '=');
  return decodeBase64Padded(padded);
}

}  // namespace marrowgate
