/*
 * Checks two base64 decoders, one that takes text with or without its padding and one that insists
 * on it, both answering nullopt to text they refuse.
 */
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/release/base64.h"

namespace marrowgate {
namespace {

TEST(Base64, DecodesWithOrWithoutPaddingAndRefusesTheRest) {
  struct Row {
    std::string_view text;
    std::optional<std::string> bytes;
  };
  // "TQ" carries 12 bits, enough for one byte with four bits over. In "TWFuT" the fifth character
  // adds a mere 6 bits, too few for a byte, so the whole text is refused.
  for (const Row& row : std::vector<Row>{{"", ""},
                                         {"TQ==", "M"},
                                         {"TQ", "M"},
                                         {"TWE=", "Ma"},
                                         {"TWFu", "Man"},
                                         {"iVBORw0KGgo=", "\x89PNG\r\n\x1a\n"},
                                         {"TWFuT", std::nullopt},
                                         {"TW!u", std::nullopt},
                                         {"TW Fu", std::nullopt}}) {
    EXPECT_EQ(decodeBase64(row.text), row.bytes) << row.text;
  }
}

TEST(Base64, PaddedTextIsTakenOnlyWhole) {
  EXPECT_EQ(encodeBase64("Ma"), "TWE=");
  EXPECT_EQ(decodeBase64Padded("TWE="), "Ma");
  EXPECT_EQ(decodeBase64Padded("TWE"), std::nullopt);
}

}  // namespace
}  // namespace marrowgate
