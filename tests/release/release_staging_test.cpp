// A staged release: checked completely, and what was checked is what is
// installed, whatever happens to the staged folder afterwards.
#include "core/release/release_staging.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/release/file_hash.h"
#include "process_run.h"
#include "release_script.h"
#include "release_signing.h"
#include "temp_folder.h"
#include "util/text.h"

namespace marrowgate {
namespace {

namespace fs = std::filesystem;
using testing::ManifestFields;
using testing::readFile;
using testing::SigningKey;
using testing::TempFolder;
using testing::writeFile;

// Counts the entries of /proc/self/fd, which exists on Linux. Listing the folder opens a
// descriptor of its own that is counted too, so a result is only useful compared with another
// call's.
std::size_t openDescriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Midnight UTC at the start of the day.
Instant at(int year, unsigned month, unsigned day) {
  return Instant(std::chrono::sys_days{std::chrono::year(year) / month / day});
}

// A staged release folder {updates}/{version} with its files and a manifest
// the test's key signs.
class StagedRelease : public ::testing::Test {
 protected:
  // Writes the files, then signs a manifest made from their real sizes and digests. Any files
  // passed in fields are replaced. The folder name is separate from fields.version so that a test
  // can make them disagree. Files already in the folder are not removed, so a test that needs a
  // clean start must delete them first.
  void stage(ManifestFields fields = {}, const std::string& folderName = "0.3.0") {
    folder = updates + "/" + folderName;
    // The two programs in bin have the same bytes, so they share a digest and a size of 12. The
    // list is not in path order, and the signed text sorts it.
    const std::pair<std::string, std::string> contents[] = {{"app/marrowgate", "the window host"},
                                                            {"bin/orrin", "the programs"},
                                                            {"bin/orrin_quietw", "the programs"},
                                                            {"app/data/notes.txt", "notes"}};
    fields.files.clear();
    for (const auto& [path, bytes] : contents) {
      writeFile(folder + "/" + path, bytes);
      fields.files.push_back({path, sha256Hex(bytes), static_cast<std::int64_t>(bytes.size())});
    }
    writeFile(folder + "/release-files.json", signedManifest(key, fields));
  }
  // The default time lies before the expiry of ManifestFields, 2027-04-28, so a test that is not
  // about expiry need not give one.
  Result<CheckedRelease> check(Instant now = at(2027, 1, 1)) {
    return holdCheckedRelease(folder, now, key.publicKey(), updates);
  }
  // The empty text means that the check passed.
  std::string failureOf(Instant now = at(2027, 1, 1)) {
    auto checked = check(now);
    return checked ? "" : checked.failure().message;
  }

  // Members are initialised in the order they are declared, and updates is built from temp, so
  // temp has to stay first. folder is empty until stage() sets it.
  TempFolder temp;
  std::string updates = temp / "updates";
  std::string folder;
  SigningKey key;
};

TEST_F(StagedRelease, ARefusedManifestHoldsNothingAndIsRefusedBeforeItsFilesAreLookedAt) {
  stage();
  const std::string manifest = folder + "/release-files.json";
  fs::remove(folder + "/bin/orrin");  // never looked at: the manifest is refused first
  // Taken before the first refusal, so that the later counts show whether a refused release left a
  // descriptor open.
  const std::size_t before = openDescriptors();
  EXPECT_EQ(holdCheckedRelease(folder, at(2027, 1, 1), SigningKey().publicKey(), updates).failure(),
            Failure::invalid("The staged release manifest is not signed by Marrowgate's key."));
  EXPECT_EQ(holdCheckedRelease(folder, at(2027, 1, 1), "", updates).failure(),
            Failure::invalid("The staged release manifest is not signed by Marrowgate's key."));
  EXPECT_EQ(failureOf(Instant(ManifestFields{}.expires)),
            "The staged release manifest expired on 2027-04-28T12:00:00Z.");
  // One second earlier the manifest is accepted and the check goes on to the files, where the
  // removed one is noticed. This shows that the refusals above came before any look at the files.
  EXPECT_EQ(failureOf(Instant(ManifestFields{}.expires) - std::chrono::seconds(1)),
            "Could not hold " + folder + "/bin/orrin: No such file or directory.");
  // The last attempt got as far as holding files, so this also covers a check that fails partway
  // through.
  EXPECT_EQ(openDescriptors(), before);

  // The version and the folder name agree, so only the version rule can refuse it: a release equal
  // to the running 0.2.9 is not later.
  stage({.version = "0.2.9", .files = {}}, "0.2.9");
  EXPECT_EQ(failureOf(), "The staged release 0.2.9 is not later than 0.2.9.");
  stage({}, "0.3.1");
  EXPECT_EQ(failureOf(), folder + " is not the folder of release 0.3.0.");
  // 00.3.0 and 0.3.0 are the same version by number, but the folder name is compared as text.
  stage({.version = "00.3.0", .files = {}}, "0.3.0");
  EXPECT_EQ(failureOf(), folder + " is not the folder of release 00.3.0.");
  // From here on the manifest cannot be read at all, and the reader's own message comes through
  // unchanged.
  writeFile(folder + "/release-files.json", "{");
  EXPECT_EQ(failureOf(), "The release manifest does not read: it is not JSON.");
  writeFile(folder + "/release-files.json", std::string(524289, ' '));
  EXPECT_EQ(failureOf(), folder + "/release-files.json is too long.");
  fs::remove(folder + "/release-files.json");
  EXPECT_EQ(check().failure().kind, FailureKind::io);
  EXPECT_EQ(openDescriptors(), before);
}

// The rules cover app and bin only: a file beside them is ignored, and so is an empty folder
// inside them. Links are refused even when they lead to the right bytes.
TEST_F(StagedRelease, AppAndBinHoldExactlyTheListedFilesEachOfItsSignedSizeAndDigest) {
  using Change = std::function<void(const std::string& folder)>;
  struct Case {
    const char* what;
    Change change;
    // Empty when the release must pass. A message with the folder in its middle marks the place
    // with {}, which the loop fills in.
    std::string failure;  // after the folder's path
  };
  const Case cases[] = {
      {"as staged", [](auto&) {}, ""},
      {"an empty folder", [](auto& f) { fs::create_directories(f + "/app/empty/deeper"); }, ""},
      {"a file beside app and bin", [](auto& f) { writeFile(f + "/notes.log", "x"); }, ""},
      {"a stray file", [](auto& f) { writeFile(f + "/app/data/thumbs.db", "x"); },
       "/app/data/thumbs.db is not in the signed manifest."},
      {"a link among the files", [](auto& f) { fs::create_symlink("orrin", f + "/bin/orrin2"); },
       "/bin/orrin2 is not in the signed manifest."},
      {"bin a link to a folder",
       [](auto& f) {
         // The renamed folder lies beside app and bin, where extra entries are ignored, so the
         // link that takes its place is the only fault.
         fs::rename(f + "/bin", f + "/real-bin");
         fs::create_directory_symlink("real-bin", f + "/bin");
       },
       "/bin is not a folder."},
      {"a listed file as a link",
       [](auto& f) {
         // The link leads to the unchanged program, so its size and digest would match. It is
         // refused because a listed file is opened without following links, which the system
         // reports as too many levels of symbolic links.
         fs::rename(f + "/bin/orrin", f + "/orrin");
         fs::create_symlink("../orrin", f + "/bin/orrin");
       },
       "Could not hold {}/bin/orrin: Too many levels of symbolic links."},
      {"one byte short", [](auto& f) { writeFile(f + "/bin/orrin", "the program"); },
       "/bin/orrin does not have its signed size."},
      {"larger", [](auto& f) { writeFile(f + "/bin/orrin", "the programs and more"); },
       "/bin/orrin does not have its signed size."},
      {"the same size, other bytes", [](auto& f) { writeFile(f + "/bin/orrin", "the Programs"); },
       "/bin/orrin does not match its signed hash."},
  };
  for (const auto& c : cases) {
    // stage() only writes, so a stray file or link from the case before would otherwise still be
    // there.
    fs::remove_all(updates);
    stage();
    c.change(folder);
    std::string expected = c.failure;
    if (expected.starts_with("Could not hold {}")) {
      expected.replace(expected.find("{}"), 2, folder);
    } else if (!expected.empty()) {
      expected = folder + expected;
    }
    EXPECT_EQ(failureOf(), expected) << c.what;
  }
}

TEST_F(StagedRelease, WhatWasCheckedIsWhatIsInstalledWhateverHappensToTheStagedFilesAfterwards) {
  stage();
  auto result = check();
  ASSERT_TRUE(result) << result.failure().message;
  CheckedRelease* checked = &result.value();
  // After the check: a file written in place, one swapped for a link to
  // other bytes, one removed.
  writeFile(folder + "/bin/orrin", "the Programs");
  // A link cannot be created where a file exists, so the file has to go first.
  fs::remove(folder + "/app/marrowgate");
  // Both texts are 15 bytes long, so the size alone would not give the swap away.
  writeFile(temp / "evil", "the window hack");
  fs::create_symlink(temp / "evil", folder + "/app/marrowgate");
  fs::remove(folder + "/bin/orrin_quietw");

  const auto& held = checked->heldFiles();
  const auto& files = checked->manifest().files();
  // One more than the listed files: held file 0 is not one of them, so listed file i is read as i
  // + 1. With four files staged the count is 5.
  ASSERT_EQ(held.count(), files.size() + 1);
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string bytes;
    // read() returns a failure when there is one, so false means success. The bytes arrive in
    // pieces and are joined before they are hashed.
    ASSERT_FALSE(held.read(i + 1, [&](std::string_view piece) {
      bytes.append(piece);
      return true;
    }));
    EXPECT_EQ(sha256Hex(bytes), files[i].sha256) << files[i].path;
  }

  // The installer copy is the checked bytes too, verified and held.
  fs::create_directories(temp / "parent/install-old/leftover");
  auto installer = checked->copyInstaller(temp / "parent");
  ASSERT_TRUE(installer) << installer.failure().message;
  // The staged bin/orrin now reads "the Programs", so the small p shows that the copy came from
  // the held bytes and not from the path.
  EXPECT_EQ(readFile(*installer), "the programs");
  EXPECT_TRUE(fs::status(*installer).permissions() == (fs::perms::owner_all));
  EXPECT_FALSE(fs::exists(temp / "parent/install-old"));
  // The copy is held as well, which makes 6. The install-old folder left by an earlier run is gone
  // by now.
  EXPECT_EQ(held.count(), files.size() + 2);
  checked->release();
  // A second release() must do no harm.
  checked->release();
  EXPECT_EQ(held.count(), 0u);
  // Takes the path of the installer itself and removes the folder around it.
  removeInstallerFolder(*installer);
  EXPECT_FALSE(fs::exists(fs::path(*installer).parent_path()));
}

TEST_F(StagedRelease, TheLatestThatChecksIsFoundAfterAStart) {
  // The updates folder does not exist yet, which counts as nothing staged rather than as a
  // failure.
  EXPECT_EQ(findStagedRelease(updates, key.publicKey(), at(2027, 1, 1)), std::nullopt);
  ManifestFields fields;
  // 0.10.0 is the latest by number although it sorts first as text, and 0.2.0 is older than the
  // running version.
  for (std::string version : {"0.2.0", "0.3.0", "0.10.0"}) {
    fields.version = version;
    stage(fields, version);
  }
  // Spoils the latest release after it was signed, so the search has to pass over it and settle on
  // 0.3.0.
  writeFile(updates + "/0.10.0/app/marrowgate", "changed after the check");
  writeFile(updates + "/notes/readme.txt", "not a release");
  EXPECT_EQ(findStagedRelease(updates, key.publicKey(), at(2027, 1, 1)), "0.3.0");
  EXPECT_EQ(findStagedRelease(updates, SigningKey().publicKey(), at(2027, 1, 1)), std::nullopt);
  EXPECT_EQ(findStagedRelease(updates, key.publicKey(), at(2028, 1, 1)), std::nullopt) << "expired";
}

TEST(ReleaseScript, MakesAKeyAndASignedReleaseThatChecksAndATamperedOneThatDoesNot) {
  TempFolder temp;
  const std::string keyFile = temp / "release-key.pem";
  const std::string publicKey = testing::makeReleaseKey(keyFile);
  // The 32 bytes of the key make 44 base64 characters. A failed script gives the empty text, so
  // this catches that too.
  EXPECT_EQ(publicKey.size(), 44u);
  EXPECT_EQ(fs::status(keyFile).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(testing::runProcess(testing::releaseScript(), {"key", keyFile}).exitCode, 0);  // never overwritten

  const std::string build = temp / "build";
  testing::writeStandInBuild(build);
  const std::string updates = temp / "updates";
  const std::string release = updates + "/0.3.0";
  auto built = testing::makeRelease(build, release, keyFile, "0.3.0", "2027-04-28T12:00:00Z");
  ASSERT_EQ(built.exitCode, 0) << built.err;
  auto checked = holdCheckedRelease(release, at(2027, 1, 1), publicKey, updates);
  ASSERT_TRUE(checked) << checked.failure().message;
  EXPECT_EQ(checked->manifest().files().size(), 6u);
  // The script writes the manifest exactly in its written form.
  EXPECT_EQ(readFile(release + "/release-files.json"), checked->manifest().toJson());
  checked.value().release();

  // The manifest and its signature are untouched. The new text is longer, so the size check
  // refuses it before the digest matters.
  writeFile(release + "/app/skills/orrin/SKILL.md", "# orrin, changed\n");
  EXPECT_EQ(holdCheckedRelease(release, at(2027, 1, 1), publicKey, updates).failure(),
            Failure::invalid(release + "/app/skills/orrin/SKILL.md does not have its signed size."));
}

}  // namespace
}  // namespace marrowgate
