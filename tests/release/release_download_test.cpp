// Finding, downloading and staging a later release from a release site on
// the loopback, over HTTPS with a test certificate authority: a whole signed
// release is staged; anything wrong is refused with a clear message and
// leaves nothing behind.
#include "server/release_download.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/release/file_hash.h"
#include "core/release/release_staging.h"
#include "https_site.h"
#include "platform/process.h"
#include "release_signing.h"
#include "run_loop.h"
#include "temp_folder.h"

namespace marrowgate {
namespace {

namespace fs = std::filesystem;
using testing::HttpsSite;
using testing::ManifestFields;
using testing::SigningKey;
using testing::TempFolder;
using testing::TestAuthority;

// Manifest expiry is judged against this fixed time, not the day the tests run. The default expiry
// in ManifestFields, 2027-04-28, lies after it, and the expired case's 2026-12-31 lies before it.
const Instant kNow = Instant(std::chrono::sys_days{std::chrono::year(2027) / 1 / 1});

// A program's path in a release for this system.
std::string program(const char* folder, const char* name) {
  return std::string(folder) + "/" + platform::programFileName(name);
}
// Shared by the release's file list and the tamper cases below, so a tampered answer lands on
// exactly the path that the manifest lists.
const std::string kOrrin = program("bin", "orrin");

struct Release {
  std::string version = "0.3.0";
  // Pairs of path and content. Two paths share the same 12 bytes and so the same hash, yet the
  // request counts below expect both to be fetched.
  std::vector<std::pair<std::string, std::string>> files = {{program("app", "marrowgate"), "the window host"},
                                                            {kOrrin, "the programs"},
                                                            {program("bin", "orrin_quietw"), "the programs"}};
};

// Puts the release on the site: its files under /{version}/ and its
// manifest, signed by the key, at the channel's fixed place.
void publish(HttpsSite& site, const SigningKey& key, const Release& release, ManifestFields fields = {}) {
  // Version, address and file list are overwritten from the release, so of the caller's fields
  // just the expiry takes effect.
  fields.version = release.version;
  fields.filesUrl = site.site() + "/" + release.version + "/";
  fields.files.clear();
  for (const auto& [path, bytes] : release.files) {
    // Hash and size come from the very bytes put on the site, so a release is consistent until a
    // test changes an answer afterwards; the signed values then stay as they were.
    fields.files.push_back({path, sha256Hex(bytes), static_cast<std::int64_t>(bytes.size())});
    site.put("/" + release.version + "/" + path, {bytes});
  }
  site.put(std::string(kLatestManifestPath), {signedManifest(key, fields)});
}

class ReleaseDownload : public ::testing::Test {
 protected:
  // Two separate kinds of trust meet here: the authority vouches for the site's certificate, and
  // the signer's public key for the manifest. Passing them separately lets a case break one while
  // the other holds.
  Result<std::optional<std::string>> stage(HttpsSite& site, const SigningKey& signer, const TestAuthority& trusted) {
    auto trust = platform::HttpsTrust::onlyAuthority(trusted.certificatePem());
    if (!trust) return Failure::io("the authority could not be trusted");
    auto channel = *ReleaseChannel::make("Test", signer.publicKey(), site.site());
    return testing::runLoop(stageLatestRelease(*trust, channel, updates, kNow));
  }
  std::vector<std::string> leftInUpdates() const {
    std::vector<std::string> names;
    std::error_code ignored;
    // With an error code the iterator does not throw when the folder is missing but starts at its
    // end, so the list is empty both for an absent folder and for one without entries.
    for (const auto& entry : fs::directory_iterator(updates, ignored))
      names.push_back(entry.path().filename().string());
    return names;
  }

  TempFolder temp;
  // Must stay below temp: members are initialised in the order they are declared, and this path is
  // built from it.
  std::string updates = temp / "updates";
  TestAuthority authority;
  SigningKey key;
};

TEST_F(ReleaseDownload, StagesALaterSignedReleaseOnceAndNothingForNoLaterOne) {
  HttpsSite site(authority.issue("localhost"));
  publish(site, key, Release{});
  auto staged = stage(site, key, authority);
  ASSERT_TRUE(staged) << staged.failure().message;
  EXPECT_EQ(*staged, std::optional<std::string>("0.3.0"));
  EXPECT_EQ(leftInUpdates(), std::vector<std::string>{"0.3.0"});
  // Checks the staged folder itself, with the same key and time, since a returned version alone
  // would not show that the files on disk are right.
  auto checked = holdCheckedRelease(updates + "/0.3.0", kNow, key.publicKey(), updates);
  ASSERT_TRUE(checked) << checked.failure().message;
  checked.value().release();
  // One request for the manifest and three for the files.
  EXPECT_EQ(site.asked().size(), 4u);

  // Asked again, the staged release stands and nothing is fetched but the manifest.
  EXPECT_EQ(*stage(site, key, authority), std::optional<std::string>("0.3.0"));
  EXPECT_EQ(site.asked().size(), 5u);

  // Without this the 0.3.0 folder would still be there, and the last check could not show that
  // 0.2.9 staged nothing.
  fs::remove_all(updates);
  publish(site, key, Release{.version = "0.2.9"});
  auto same = stage(site, key, authority);
  ASSERT_TRUE(same) << same.failure().message;
  // Having no later release is a success with no version in it, which callers must tell apart from
  // a failure.
  EXPECT_EQ(*same, std::nullopt);
  EXPECT_EQ(site.asked().size(), 6u);
  EXPECT_TRUE(leftInUpdates().empty());
}

TEST_F(ReleaseDownload, EachFaultIsRefusedWithAClearMessageAndNothingIsStaged) {
  struct Case {
    const char* what;
    std::function<testing::PemPair()> identity;
    std::function<void(HttpsSite&)> tamper;  // after publishing
    // Compared with the end of the failure's message, so whatever text precedes it is not tested.
    std::string message;                     // a part of the failure's message
    bool otherSigner = false;
    bool expiredManifest = false;
  };
  // The size cases turn on the 12 signed bytes of "the programs": 11 bytes are too few, 13 too
  // many, and "the Programs" keeps 12, so only the hash can tell it apart. The cut-off case serves
  // the right bytes but breaks off the answer, which is reported as a transfer fault rather than a
  // wrong size.
  const Case cases[] = {
      {"a certificate for another host",
       [&] { return authority.issue("releases.example.org"); },
       {},
       "the site's certificate is not trusted (hostname mismatch)."},
      {"an expired certificate",
       [&] { return authority.issue("localhost", -172800, -86400); },
       {},
       "the site's certificate is not trusted (certificate has expired)."},
      {"a certificate of an unknown authority",
       [&] { return TestAuthority("Elsewhere").issue("localhost"); },
       {},
       "the site's certificate is not trusted (unable to get local issuer certificate)."},
      {"a file cut off in transfer", [&] { return authority.issue("localhost"); },
       [](HttpsSite& site) {
         site.put("/0.3.0/" + kOrrin, {"the programs", 5});
       },
       "the transfer ended early."},
      {"a file shorter than signed", [&] { return authority.issue("localhost"); },
       [](HttpsSite& site) { site.put("/0.3.0/" + kOrrin, {"the program"}); },
       "/0.3.0/" + kOrrin + " does not have its signed size."},
      {"a file longer than signed", [&] { return authority.issue("localhost"); },
       [](HttpsSite& site) { site.put("/0.3.0/" + kOrrin, {"the programs!"}); }, "it is larger than expected."},
      {"a file with other bytes", [&] { return authority.issue("localhost"); },
       [](HttpsSite& site) { site.put("/0.3.0/" + kOrrin, {"the Programs"}); },
       "/0.3.0/" + kOrrin + " does not match its signed hash."},
      {"a missing file", [&] { return authority.issue("localhost"); },
       [](HttpsSite& site) { site.remove("/0.3.0/" + program("bin", "orrin_quietw")); },
       "the site answered 404 Not Found."},
      {"a manifest signed by another key",
       [&] { return authority.issue("localhost"); },
       {},
       "/latest/release-files.json is not signed by Marrowgate's key.",
       true},
      {"an expired manifest",
       [&] { return authority.issue("localhost"); },
       {},
       "/latest/release-files.json expired on 2026-12-31T00:00:00Z.",
       false,
       true},
  };
  for (const auto& c : cases) {
    HttpsSite site(c.identity());
    SigningKey other;
    ManifestFields fields;
    // One day before kNow. The date is set before publishing, so the signature covers it and the
    // expiry is the one thing wrong.
    if (c.expiredManifest) fields.expires = std::chrono::sys_days{std::chrono::year(2026) / 12 / 31};
    // With the other key the manifest is correctly signed, but stage still builds its channel from
    // the fixture's key.
    publish(site, c.otherSigner ? other : key, Release{}, fields);
    // Cases whose fault lies in the certificate or the manifest leave this empty, and calling an
    // empty std::function throws.
    if (c.tamper) c.tamper(site);
    auto staged = stage(site, key, authority);
    // Has to stop the test, because the next line reads a failure that a successful result does
    // not hold.
    ASSERT_FALSE(staged) << c.what;
    EXPECT_TRUE(staged.failure().message.ends_with(c.message)) << c.what << ": " << staged.failure().message;
    // The cases share one updates folder, so a leftover from one would also show up in those after
    // it.
    EXPECT_TRUE(leftInUpdates().empty()) << c.what;
  }
}

}  // namespace
}  // namespace marrowgate
