/*
 * Compares SHA-256 digests with published ones by three routes: a whole string in one call, an
 * object fed by repeated add() calls, and a file on disk.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/release/file_hash.h"
#include "temp_folder.h"

namespace marrowgate {
namespace {

// FIPS 180-2's examples, one of them fed in pieces and one read from a file.
TEST(Sha256, TheStandardsExamples) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 million;
  const std::string thousand(1000, 'a');
  // 1000 is not a multiple of the 64-byte block (15 blocks and 40 bytes over), so most pieces end
  // inside a block.
  for (int i = 0; i < 1000; ++i) million.add(thousand);
  EXPECT_EQ(million.hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

  testing::TempFolder folder;
  testing::writeFile(folder / "f", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
  EXPECT_EQ(sha256OfFile(folder / "f").value(), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A missing file must be an io failure, not the digest of no bytes.
  EXPECT_EQ(sha256OfFile(folder / "missing").failure().kind, FailureKind::io);
}

}  // namespace
}  // namespace marrowgate
