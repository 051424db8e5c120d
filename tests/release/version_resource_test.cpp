// The Windows version resource's layout, and the windowed mark of a
// program's header, byte by byte.
#include "core/release/version_resource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace marrowgate {
namespace {

// Little-endian: the loop starts at the highest byte, at + 3, and shifts it up as the lower ones
// come in, so 02 00 00 00 reads as 2. The cast to unsigned char keeps a byte of 0x80 or more from
// being sign-extended, and at() throws instead of reading past the end.
std::uint32_t word32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}
std::uint16_t word16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(at)) |
                                    static_cast<unsigned char>(bytes.at(at + 1)) << 8);
}

TEST(VersionResource, EncodesTheLayoutAndReadsItBack) {
  auto made = programVersionInfo("Marrowgate quiet runner, with no console", "orrin_quietw.exe", "0.2.9");
  ASSERT_TRUE(made);
  VersionInfo info = made.value();
  info.strings.emplace_back("Comments", "ab");
  // Text outside ASCII has to survive the round trip; the last character takes two UTF-16 units, a
  // surrogate pair.
  info.strings.emplace_back("Name", "Café 東 𝄞");
  const std::string resource = encodeVersionInfo(info);
  // The root: its length is the whole, its value the 52-byte fixed part
  // after "VS_VERSION_INFO" and its NUL (6 + 32 bytes, padded to 40).
  EXPECT_EQ(word16(resource, 0), resource.size());
  EXPECT_EQ(word16(resource, 2), 52);
  EXPECT_EQ(word16(resource, 4), 0);
  EXPECT_EQ(word32(resource, 40), 0xFEEF04BDu);
  // Version 0.2.9 is packed two numbers to a word, the first in the upper half: 0 and 2 give
  // 0x00000002, 9 and a filling 0 give 0x00090000.
  EXPECT_EQ(word32(resource, 40 + 8), 0x00000002u);   // 0.2
  EXPECT_EQ(word32(resource, 40 + 12), 0x00090000u);  // 9.0
  EXPECT_EQ(word32(resource, 40 + 32), 0x00040004u);
  EXPECT_EQ(word32(resource, 40 + 36), 1u);
  // A text value "ab": value length 3 (two units and the NUL), 6 bytes.
  const std::u16string key = u"Comments";
  const std::string wideKey(reinterpret_cast<const char*>(key.data()), key.size() * 2);
  // The key follows a head of three 16-bit fields (length, value length, type), so the entry
  // starts 6 bytes before it.
  const std::size_t at = resource.find(wideKey) - 6;
  EXPECT_EQ(word16(resource, at + 2), 3);
  EXPECT_EQ(word16(resource, at + 4), 1);
  EXPECT_EQ(word16(resource, at), 6 + 18 + 6) << "head, key and its NUL (ending on a multiple of 4), value";

  auto back = decodeVersionInfo(resource);
  ASSERT_TRUE(back) << back.failure().message;
  EXPECT_EQ(back->numbers, info.numbers);
  EXPECT_EQ(back->strings, info.strings);

  // In turn: nothing, a cut just before the fixed part, zeros where the signature belongs, and a
  // signature with its lowest byte changed.
  for (const std::string& broken :
       {std::string(), resource.substr(0, 40), std::string(200, '\0'), std::string(resource).replace(40, 1, "\x01")}) {
    EXPECT_EQ(decodeVersionInfo(broken).failure(), Failure::invalid("Not a version resource."));
  }
  // A resource cut short: the root's length runs past its end.
  EXPECT_FALSE(decodeVersionInfo(resource.substr(0, resource.find(wideKey))).ok());
}

TEST(VersionResource, TheWindowedMarkChangesTheSubsystemAlone) {
  std::string program(512, 'x');
  program.replace(0, 2, "MZ");
  // Byte 60 holds the offset of the PE header, here 0x80. The explicit length keeps the NUL bytes,
  // which a plain literal would lose.
  program.replace(60, 4, std::string("\x80\0\0\0", 4));
  program.replace(0x80, 4, std::string("PE\0\0", 4));
  program.replace(0x80 + 24, 2, std::string("\x0B\x02", 2));
  program.replace(0x80 + 92, 2, std::string("\x03\0", 2));
  auto marked = markedWindowed(program);
  ASSERT_TRUE(marked) << marked.failure().message;
  // The subsystem goes from 3, console, to 2, windowed. The next two checks compare what lies
  // before and after these two bytes.
  EXPECT_EQ(word16(*marked, 0x80 + 92), 2);
  EXPECT_EQ(marked->substr(0, 0x80 + 92), program.substr(0, 0x80 + 92));
  EXPECT_EQ(marked->substr(0x80 + 94), program.substr(0x80 + 94));

  struct Case {
    std::string bytes, message;
  };
  for (const Case& c :
       {Case{"MZ short", "Not a Windows program: no MZ header."},
        Case{std::string(program).replace(0x80, 2, "NE"), "Not a Windows program: no PE header."},
        Case{program.substr(0, 0x80 + 93), "Not a Windows program: no PE header."},
        Case{std::string(program).replace(0x80 + 24, 2, "xx"), "Not a Windows program: unknown header."}}) {
    EXPECT_EQ(markedWindowed(c.bytes).failure(), Failure::invalid(c.message));
  }
}

}  // namespace
}  // namespace marrowgate
