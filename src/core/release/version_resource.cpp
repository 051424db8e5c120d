/*
 * Writes version details as a tree of nested blocks, reads such a tree back, and patches the
 * header of a program held in memory. The writer opens a block with a zero length and fills it in
 * when the block ends, so blocks must be closed innermost first. Writer and reader both align to
 * four bytes counted from the start of the resource, not of the block. The reader confines a child
 * to its parent's end, so a wrong length cannot lead it outside the resource.
 */
#include "core/release/version_resource.h"

#include <cstdint>
#include <optional>

#include "util/text.h"

namespace marrowgate {

namespace {

constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
constexpr std::size_t kFixedSize = 52;

void put16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}
void put32(std::string& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(value >> 16));
}
// The closing zero unit is part of the text: a caller that states a value's length in units must
// add one for it.
void putText(std::string& out, std::string_view text) {
  for (char16_t unit : util::toUtf16(text)) put16(out, unit);
  put16(out, 0);
}
void padTo4(std::string& out) {
  while (out.size() % 4 != 0) out.push_back('\0');
}

// Low byte first, as put16 writes. The casts to unsigned char keep a byte such as 0xBD from being
// sign-extended where char is signed. Bounds are the caller's duty: at + 1 must lie inside the
// bytes.
std::uint16_t get16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1])
                                                                                << 8);
}
std::uint32_t get32(std::string_view bytes, std::size_t at) {
  return get16(bytes, at) | static_cast<std::uint32_t>(get16(bytes, at + 2)) << 16;
}
std::size_t roundUp4(std::size_t at) { return (at + 3) / 4 * 4; }

// Writes a block's head (its length filled in by endBlock) and its key:
// the place where the block begins.
std::size_t beginBlock(std::string& out, std::string_view key, std::uint16_t valueLength, std::uint16_t type) {
  padTo4(out);
  const std::size_t begin = out.size();
  put16(out, 0);
  put16(out, valueLength);
  put16(out, type);
  putText(out, key);
  padTo4(out);
  return begin;
}
// Runs before the padding that the next beginBlock adds, so a block's length leaves out the gap
// after it, while its parent's length counts the gaps between children. The "Translation" block
// has 30 bytes of head and key, 2 of padding and 4 of value: length 36.
void endBlock(std::string& out, std::size_t begin) {
  const auto length = static_cast<std::uint16_t>(out.size() - begin);
  out[begin] = static_cast<char>(length & 0xFF);
  out[begin + 1] = static_cast<char>(length >> 8);
}

// One block of the resource as read: its key, its value and where its
// children lie.
struct Block {
  std::u16string key;
  std::string_view value;
  std::size_t children = 0;
  std::size_t end = 0;
};

std::optional<Block> readBlock(std::string_view bytes, std::size_t at, std::size_t limit) {
  if (at + 6 > limit) return std::nullopt;
  const std::size_t length = get16(bytes, at), valueLength = get16(bytes, at + 2), type = get16(bytes, at + 4);
  // A length below the 6 bytes of the head is refused; this also makes eachChild move forward with
  // every block it reads.
  if (length <= 5 || at + length > limit) return std::nullopt;
  Block block;
  block.end = at + length;
  std::size_t key = at + 6;
  for (; key + 1 < block.end && get16(bytes, key) != 0; key += 2) block.key.push_back(get16(bytes, key));
  // The key ran to the block's end without a zero unit.
  if (key + 1 >= block.end) return std::nullopt;
  // For the root, 6 bytes of head and 32 of key end at 38, so the value starts at 40; with its 52
  // bytes the children start at 92.
  const std::size_t value = roundUp4(key + 2);
  // Type 1 counts its value in 16-bit units, other types in bytes: "1.0" with its zero is stored
  // as 4 and takes 8 bytes.
  const std::size_t valueBytes = type == 1 ? valueLength * 2 : valueLength;
  if (value + valueBytes > block.end) return std::nullopt;
  block.value = bytes.substr(value, valueBytes);
  block.children = roundUp4(value + valueBytes);
  return block;
}

// Stops at the first unreadable child or when the callback returns false; what the callback
// gathered before that stays.
template <class Each>
void eachChild(std::string_view bytes, const Block& parent, Each each) {
  for (std::size_t at = parent.children; at < parent.end;) {
    auto child = readBlock(bytes, at, parent.end);
    if (!child || !each(*child)) return;
    at = roundUp4(child->end);
  }
}

}  // namespace

std::string encodeVersionInfo(const VersionInfo& info) {
  const auto& n = info.numbers;
  const std::uint32_t high = static_cast<std::uint32_t>(n[0]) << 16 | n[1];
  const std::uint32_t low = static_cast<std::uint32_t>(n[2]) << 16 | n[3];
  std::string out;
  const std::size_t root = beginBlock(out, "VS_VERSION_INFO", kFixedSize, 0);
  for (std::uint32_t word :
       {kFixedSignature, 0x00010000u, high, low, high, low, 0x3Fu, 0u, 0x00040004u, 1u, 0u, 0u, 0u}) {
    put32(out, word);
  }
  const std::size_t fileInfo = beginBlock(out, "StringFileInfo", 0, 1);
  const std::size_t table = beginBlock(out, "040904B0", 0, 1);
  for (const auto& [key, value] : info.strings) {
    const std::size_t entry = beginBlock(out, key, static_cast<std::uint16_t>(util::toUtf16(value).size() + 1), 1);
    putText(out, value);
    endBlock(out, entry);
  }
  endBlock(out, table);
  endBlock(out, fileInfo);
  const std::size_t varInfo = beginBlock(out, "VarFileInfo", 0, 1);
  const std::size_t translation = beginBlock(out, "Translation", 4, 0);
  // The same pair as the table's key "040904B0" in hexadecimal: 0x0409 is 1033 and 0x04B0 is 1200.
  // Change them together.
  put16(out, 1033);
  put16(out, 1200);
  endBlock(out, translation);
  endBlock(out, varInfo);
  endBlock(out, root);
  return out;
}

Result<VersionInfo> decodeVersionInfo(std::string_view resource) {
  auto root = readBlock(resource, 0, resource.size());
  if (!root || root->key != u"VS_VERSION_INFO" || root->value.size() != kFixedSize ||
      get32(root->value, 0) != kFixedSignature) {
    return Failure::invalid("Not a version resource.");
  }
  VersionInfo info;
  const std::uint32_t high = get32(root->value, 8), low = get32(root->value, 12);
  info.numbers = {static_cast<std::uint16_t>(high >> 16), static_cast<std::uint16_t>(high & 0xFFFF),
                  static_cast<std::uint16_t>(low >> 16), static_cast<std::uint16_t>(low & 0xFFFF)};
  // Only the first table of the first StringFileInfo is read. Without one the result still
  // succeeds, with the numbers and no strings.
  eachChild(resource, *root, [&](const Block& child) {
    if (child.key != u"StringFileInfo") return true;
    auto table = readBlock(resource, child.children, child.end);
    if (table) {
      eachChild(resource, *table, [&](const Block& entry) {
        std::u16string value;
        for (std::size_t at = 0; at + 1 < entry.value.size() && get16(entry.value, at) != 0; at += 2) {
          value.push_back(get16(entry.value, at));
        }
        info.strings.emplace_back(util::fromUtf16(entry.key), util::fromUtf16(value));
        return true;
      });
    }
    return false;
  });
  return info;
}

Result<std::string> markedWindowed(std::string program) {
  if (program.size() < 64 || !program.starts_with("MZ")) {
    return Failure::invalid("Not a Windows program: no MZ header.");
  }
  const std::size_t header = get32(program, 60);
  // 94 bytes from the PE header reach just past the two subsystem bytes written below. The
  // explicit 4 keeps the zeros of the signature in the comparison.
  if (program.size() < header + 94 || program.compare(header, 4, std::string_view("PE\0\0", 4)) != 0) {
    return Failure::invalid("Not a Windows program: no PE header.");
  }
  // The optional header follows the 4-byte signature and the 20-byte file header. Its 32-bit and
  // 64-bit forms, the two values accepted here, both keep the subsystem 68 bytes in, at 92.
  const std::uint16_t magic = get16(program, header + 24);
  if (magic != 0x10B && magic != 0x20B) return Failure::invalid("Not a Windows program: unknown header.");
  program[header + 92] = 2;
  program[header + 93] = 0;
  return program;
}

}  // namespace marrowgate
