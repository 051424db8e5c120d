/*
 * These checks pin down how text is measured, trimmed, cut and repaired when it holds more than
 * ASCII. Lengths are counted in UTF-16 units, but cuts in whole characters.
 */
#include <gtest/gtest.h>

#include "util/text.h"

namespace marrowgate::util {
namespace {

TEST(Text, TrimRemovesUnicodeWhiteSpace) {
  EXPECT_EQ(trim("  a b \t\r\n"), "a b");
  EXPECT_EQ(trim("\xC2\xA0x\xE3\x80\x80"), "x");  // no-break space, ideographic space
  EXPECT_EQ(trim("\xEF\xBB\xBFx"), "x");          // byte order mark
  EXPECT_EQ(trim("é"), "é");
  EXPECT_EQ(trim(" \n "), "");
}

TEST(Text, Utf16LengthCountsSurrogatePairsTwice) {
  EXPECT_EQ(utf16Length(""), 0u);
  EXPECT_EQ(utf16Length("abc"), 3u);
  EXPECT_EQ(utf16Length("é"), 1u);
  EXPECT_EQ(utf16Length("€"), 1u);
  // U+1F600 lies above U+FFFF, so it takes two units.
  EXPECT_EQ(utf16Length("😀"), 2u);
}

TEST(Text, Utf8Validation) {
  EXPECT_TRUE(isValidUtf8("plain é € 😀"));
  EXPECT_FALSE(isValidUtf8("\xff"));
  EXPECT_FALSE(isValidUtf8("\xC0\xAF"));      // overlong
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(isValidUtf8("\xE2\x82"));      // cut short
}

TEST(Text, MalformedBytesAreReplacedAndCutsKeepCharactersWhole) {
  EXPECT_EQ(replaceMalformedUtf8("ok é"), "ok é");
  // The literal is split because a hex escape would take the following b or c as another digit.
  EXPECT_EQ(replaceMalformedUtf8("a\xFF"
                                 "b\xC0\xAF"
                                 "c\xE2\x82"),
            "a\uFFFDb\uFFFD\uFFFDc\uFFFD\uFFFD");
  // Three characters here are seven bytes and four UTF-16 units.
  EXPECT_EQ(firstCharacters("añ😀b", 3), "añ😀");
  EXPECT_EQ(firstCharacters("añ😀b", 0), "");
  EXPECT_EQ(firstCharacters("añ", 5), "añ");
}

}  // namespace
}  // namespace marrowgate::util
