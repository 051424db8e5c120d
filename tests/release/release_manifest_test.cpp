// The release manifest: every refusal, the path rules, the signed text byte
// for byte, verification, expiry and versions.
#include "core/release/release_manifest.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <fstream>
#include <functional>

#include "platform/process.h"
#include "release_signing.h"
#include "temp_folder.h"
#include "util/json_write.h"

namespace marrowgate {
namespace {

using testing::ManifestFields;
using testing::SigningKey;
using testing::TempFolder;

// Has the right shape for a SHA-256, which is enough here: these tests parse and verify manifests
// without any file contents to hash.
const std::string kDigest(64, 'a');

// A program's path in a release for this system.
std::string program(const char* folder, const char* name) {
  return std::string(folder) + "/" + platform::programFileName(name);
}

// The order is deliberately not sorted by path: orrin is at index 0 and the window host at index
// 1, and cases below change entries by these positions. The size of 0 also shows that an empty
// file may be listed.
std::vector<ReleaseFile> requiredFiles() {
  return {{program("bin", "orrin"), kDigest, 1048576},
          {program("app", "marrowgate"), std::string(64, 'b'), 10},
          {program("bin", "orrin_quietw"), std::string(64, 'c'), 0}};
}

// A manifest that parses but is not really signed. The signature merely has the right form: 88
// base64 characters, two of them padding, decode to 88 / 4 * 3 - 2 = 64 bytes. That suffices
// because parsing checks the form and verify checks the key.
boost::json::object validObject() {
  boost::json::array files;
  for (const auto& file : requiredFiles()) {
    files.push_back({{"path", file.path}, {"sha256", file.sha256}, {"size", file.size}});
  }
  return {{"format", "marrowgate-release/2"},
          {"version", "0.3.0"},
          {"files_url", "https://releases.example.org/0.3.0/"},
          {"expires", "2027-04-28T12:00:00Z"},
          {"files", std::move(files)},
          {"signature", std::string(86, 'A') + "=="}};
}

// Applies one change to a valid manifest and gives the reason for its refusal without the common
// prefix, or the empty text when it still parses. The object is written out and parsed again, so
// the change goes through the same reading as a real manifest.
std::string reasonOf(const std::function<void(boost::json::object&)>& change) {
  auto object = validObject();
  change(object);
  auto parsed = ReleaseManifest::parse(util::writeJson(object));
  if (parsed) return "";
  const std::string prefix = "The release manifest does not read: ";
  EXPECT_EQ(parsed.failure().kind, FailureKind::invalid);
  EXPECT_TRUE(parsed.failure().message.starts_with(prefix)) << parsed.failure().message;
  return parsed.failure().message.substr(prefix.size());
}

// The size is a JSON value rather than an integer so that cases can pass 5.0 or -1. The entry goes
// to the end, which leaves the positions of the required files unchanged.
void addFile(boost::json::object& object, std::string_view path, boost::json::value size = 1) {
  object["files"].as_array().push_back({{"path", path}, {"sha256", kDigest}, {"size", size}});
}

TEST(ReleaseManifest, EachCheckRefusesWithItsReasonInOrder) {
  using Change = std::function<void(boost::json::object&)>;
  struct Case {
    const char* what;
    Change change;
    // Empty when the changed manifest must still be accepted.
    std::string reason;
  };
  // Several cases sit right on a limit. The long address has 14 + 498 + 1 = 513 characters. The
  // list of 2001 holds nulls, yet the count is reported, so it is checked before the entries. A
  // size of 5.0 is refused although it is whole, because it is not written as an integer. The two
  // malformed signatures fail differently: one has 86 characters, the other the right 88 but
  // outside the base64 alphabet.
  const Case cases[] = {
      {"valid", [](auto&) {}, ""},
      {"format", [](auto& o) { o["format"] = "marrowgate-release/1"; }, "its format is not marrowgate-release/2."},
      {"version and format",
       [](auto& o) {
         // Both the format and the version are wrong here, and the format must be the one
         // reported. This pins the order of the two checks.
         o.erase("format");
         o["version"] = "1";
       },
       "its format is not marrowgate-release/2."},
      {"version shape", [](auto& o) { o["version"] = "0.3"; }, "its version is not MAJOR.MINOR.PATCH."},
      {"version digits", [](auto& o) { o["version"] = "0.3.12345"; }, "its version is not MAJOR.MINOR.PATCH."},
      {"version number", [](auto& o) { o["version"] = 3; }, "its version is not MAJOR.MINOR.PATCH."},
      {"leading zeros", [](auto& o) { o["version"] = "01.2.3"; }, ""},
      {"url without /", [](auto& o) { o["files_url"] = "https://a.org/r"; },
       "its files_url is not an https address ending in /."},
      {"url http", [](auto& o) { o["files_url"] = "http://a.org/r/"; },
       "its files_url is not an https address ending in /."},
      {"url user", [](auto& o) { o["files_url"] = "https://me@a.org/r/"; },
       "its files_url is not an https address ending in /."},
      {"url query", [](auto& o) { o["files_url"] = "https://a.org/r/?x=1"; },
       "its files_url is not an https address ending in /."},
      {"url not canonical", [](auto& o) { o["files_url"] = "HTTPS://a.org/r/"; },
       "its files_url is not an https address ending in /."},
      {"url escapes", [](auto& o) { o["files_url"] = "https://a.org/%7er/"; },
       "its files_url is not an https address ending in /."},
      {"url dots", [](auto& o) { o["files_url"] = "https://a.org/a/../r/"; },
       "its files_url is not an https address ending in /."},
      {"url of 513", [](auto& o) { o["files_url"] = "https://a.org/" + std::string(498, 'r') + "/"; },
       "its files_url is not an https address ending in /."},
      {"expiry impossible", [](auto& o) { o["expires"] = "2027-02-30T12:00:00Z"; },
       "its expiry is not a UTC time like 2027-04-28T12:00:00Z."},
      {"expiry hour 24", [](auto& o) { o["expires"] = "2027-02-01T24:00:00Z"; },
       "its expiry is not a UTC time like 2027-04-28T12:00:00Z."},
      {"expiry fraction", [](auto& o) { o["expires"] = "2027-02-01T12:00:00.5Z"; },
       "its expiry is not a UTC time like 2027-04-28T12:00:00Z."},
      {"files not a list", [](auto& o) { o["files"] = "x"; }, "its files are not a list."},
      {"2001 files", [](auto& o) { o["files"] = boost::json::array(2001); }, "it lists more than 2000 files."},
      {"entry", [](auto& o) { o["files"].as_array().push_back(1); }, "a file is not an object."},
      {"unsafe path", [](auto& o) { addFile(o, "APP/data/a.txt"); }, "a file has an unsafe path."},
      {"upper hex", [](auto& o) { o["files"].as_array()[0].as_object()["sha256"] = std::string(64, 'A'); },
       "a file has no sha256 of 64 lowercase hex digits."},
      {"size 5.0", [](auto& o) { addFile(o, "app/a", 5.0); }, "a file has no size from 0 to 536870912."},
      {"size -1", [](auto& o) { addFile(o, "app/a", -1); }, "a file has no size from 0 to 536870912."},
      {"size above", [](auto& o) { addFile(o, "app/a", 536870913); }, "a file has no size from 0 to 536870912."},
      {"size at most", [](auto& o) { addFile(o, "app/a", 536870912); }, ""},
      {"twice",
       [](auto& o) {
         // The two paths differ just in case and count as the same, since on a file system that
         // ignores case one would overwrite the other. The required files are matched without
         // regard to case too, as a later case shows.
         addFile(o, "app/data/a.txt");
         addFile(o, "app/data/A.TXT");
       },
       "it lists a path twice."},
      {"required", [](auto& o) { o["files"].as_array().erase(o["files"].as_array().begin()); },
       "it does not list " + program("bin", "orrin") + "."},
      {"required in another case",
       [](auto& o) { o["files"].as_array()[1].as_object()["path"] = program("app", "Marrowgate"); }, ""},
      {"signature short", [](auto& o) { o["signature"] = std::string(84, 'A') + "=="; },
       "its signature is not 64 bytes in base64."},
      {"signature not base64", [](auto& o) { o["signature"] = std::string(86, '*') + "=="; },
       "its signature is not 64 bytes in base64."},
      {"signature missing", [](auto& o) { o.erase("signature"); }, "its signature is not 64 bytes in base64."},
      {"unknown keys", [](auto& o) { o["notes"] = "ignored"; }, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(reasonOf(c.change), c.reason) << c.what;

  // Faults of the text as a whole, found before any field is looked at. The first text is one byte
  // over 512 * 1024 = 524288; it is not JSON either, so the expected message shows that length is
  // checked before parsing.
  const std::pair<std::string, std::string> texts[] = {
      {std::string(524289, ' '), "The release manifest does not read: it is too long."},
      {"{", "The release manifest does not read: it is not JSON."},
      {"[1]", "The release manifest does not read: it is not an object."},
  };
  for (const auto& [text, message] : texts) EXPECT_EQ(ReleaseManifest::parse(text).failure().message, message);
}

// Paths must be fit for Windows as well as Linux, whatever system the test runs on. Hence the
// refusal of device names, even with an extension, of names ending in a dot or space, of colons
// and backslashes, and of short-name forms such as a~1.
TEST(ReleaseManifest, PathRules) {
  // The length limit is 240: "app/" with 236 letters just fits and 237 is one too many. Near
  // misses are listed beside the refused names, such as auxiliary beside aux and console beside
  // conout$, so that a rule matching mere prefixes would fail.
  const std::pair<std::string, bool> paths[] = {
      {"bin/orrin", true},
      {"app/" + std::string(236, 'a'), true},
      {"app/" + std::string(237, 'a'), false},
      {"lib/x", false},
      {"APP/x", false},
      {"bin/a~1.exe", false},
      {"bin/~a.exe", true},
      {"bin/aux.dll", false},
      {"bin/auxiliary.dll", true},
      {"bin/nul", false},
      {"bin/NUL.txt", false},
      {"bin/com1 .log", false},
      {"bin/lpt\u00b2", false},
      {"bin/conout$", false},
      {"bin/console", true},
      {"bin/x./y", false},
      {"bin/y ", false},
      {"bin//y", false},
      {"bin/y/", false},
      {"bin/..", false},
      {"bin/a:b", false},
      {"bin/a\\b", false},
      {"bin/a\x01", false},
      {"bin/a\xc2\x85", false},      // U+0085, a C1 control
      {"bin/a\xed\xa0\x80", false},  // a lone surrogate, as read from "\ud800"
      {"bin/caf\xc3\xa9.txt", true},
  };
  for (const auto& [path, safe] : paths) EXPECT_EQ(ReleaseFile::isSafePath(path), safe) << path;
}

// This text is what gets signed, so any change to its layout makes existing signatures fail. The
// version stays as written, "01.2.3", and is not reduced to its numbers.
TEST(ReleaseManifest, TheSignedTextByteForByte) {
  auto expires = std::chrono::sys_days{std::chrono::year(2027) / 4 / 28} + std::chrono::hours(12);
  // Given in the opposite order to the expected text, where app/ comes before bin/: the files are
  // sorted by path before signing, so their order in a manifest does not matter.
  std::vector<ReleaseFile> files = {{"bin/orrin", kDigest, 1048576}, {"app/marrowgate", kDigest, 0}};
  EXPECT_EQ(ReleaseManifest::signedTextOf("01.2.3", "https://a.org/r/", expires, files),
            "marrowgate-release/2\n"
            "version 01.2.3\n"
            "files_url https://a.org/r/\n"
            "expires 2027-04-28T12:00:00Z\n"
            "file " +
                kDigest +
                " 0 app/marrowgate\n"
                "file " +
                kDigest + " 1048576 bin/orrin\n");
}

// The signature covers the values and not the JSON that carries them. The test therefore rewrites
// the layout, which must still verify, and then changes single values, which must not.
TEST(ReleaseManifest, VerifiesWhateverTheLayoutAndRefusesAnyChangedValue) {
  SigningKey key;
  ManifestFields fields{.files = requiredFiles()};
  auto manifest = ReleaseManifest::parse(signedManifest(key, fields));
  ASSERT_TRUE(manifest) << manifest.failure().message;
  EXPECT_TRUE(manifest->verify(key.publicKey()));
  EXPECT_FALSE(manifest->verify(SigningKey().publicKey()));
  // A key that does not decode, or an empty one, is answered with false like a wrong key.
  EXPECT_FALSE(manifest->verify("not base64!"));
  EXPECT_FALSE(manifest->verify(""));
  EXPECT_EQ(manifest->files().front().path, program("app", "marrowgate"));  // sorted

  // The written form reads back to the same manifest, re-indented and reordered.
  auto written = manifest->toJson();
  EXPECT_TRUE(written.ends_with("}\n"));
  EXPECT_NE(written.find("\n  \"version\": \"0.3.0\",\n"), std::string::npos);
  auto object = boost::json::parse(written).as_object();
  auto& list = object["files"].as_array();
  // Reversed and written with another indent, the manifest still verifies because the signed text
  // is rebuilt from the sorted files. Writing it again must also give the first text back exactly,
  // so the written form does not depend on the input's layout.
  std::reverse(list.begin(), list.end());
  auto reordered = ReleaseManifest::parse(util::writeJson(object, 7));
  ASSERT_TRUE(reordered);
  EXPECT_TRUE(reordered->verify(key.publicKey()));
  EXPECT_EQ(reordered->toJson(), written);

  using Change = std::function<void(boost::json::object&)>;
  // Each change leaves a manifest that parses, so the signature alone can refuse it. Index 0 is
  // now the window host, as the written list is sorted; its size goes from 10 to 11. "00.3.0"
  // equals 0.3.0 as a number, and the path differs merely in the case of one letter, but the
  // signed bytes differ in both.
  const std::pair<const char*, Change> changes[] = {
      {"size", [](auto& o) { o["files"].as_array()[0].as_object()["size"] = 11; }},
      {"digest", [](auto& o) { o["files"].as_array()[0].as_object()["sha256"] = std::string(64, 'd'); }},
      {"path", [](auto& o) { o["files"].as_array()[0].as_object()["path"] = program("app", "Marrowgate"); }},
      {"version text", [](auto& o) { o["version"] = "00.3.0"; }},
      {"files url", [](auto& o) { o["files_url"] = "https://releases.example.org/0.3.1/"; }},
      {"expiry", [](auto& o) { o["expires"] = "2027-04-28T12:00:01Z"; }},
      {"a file more", [](auto& o) { addFile(o, "app/extra"); }},
  };
  for (const auto& [what, change] : changes) {
    // Starts afresh from the written text, so changes do not pile up from one case to the next.
    auto changed = boost::json::parse(written).as_object();
    change(changed);
    auto parsed = ReleaseManifest::parse(util::writeJson(changed));
    // A manifest refused while parsing would say nothing about the signature, so this must hold
    // first.
    ASSERT_TRUE(parsed) << what;
    EXPECT_FALSE(parsed->verify(key.publicKey())) << what;
  }
}

TEST(ReleaseManifest, ExpiresAtItsExpirySecondAndComparesVersionsByNumber) {
  SigningKey key;
  auto manifest = *ReleaseManifest::parse(signedManifest(key, {.files = requiredFiles()}));
  auto expiry = manifest.expires();
  // The border is exact: a microsecond before the expiry the manifest still holds, and at that
  // very instant it has expired.
  EXPECT_FALSE(manifest.hasExpired(Instant(expiry) - std::chrono::microseconds(1)));
  EXPECT_TRUE(manifest.hasExpired(Instant(expiry)));
  EXPECT_EQ(ReleaseManifest::formatExpiry(expiry), "2027-04-28T12:00:00Z");

  EXPECT_EQ(parseVersion("01.2.3"), (Version{1, 2, 3}));
  // The table fits a current version of 0.2.9, which isLaterVersion knows without being told, so
  // the entries near it depend on that value. Numbers are compared and not text: 0.2.10 is later
  // although it sorts before 0.2.9 as a string, and 00.02.09 is equal and so not later. Text that
  // is not a version of three numbers gives false instead of an error.
  const std::pair<const char*, bool> later[] = {
      {"0.2.10", true}, {"0.3.0", true}, {"1.0.0", true},    {"0.2.9", false},  {"00.02.09", false},
      {"0.2.8", false}, {"0.2", false},  {"0.2.9.1", false}, {"v0.3.0", false}, {"0.3.0 ", false},
  };
  for (const auto& [text, expected] : later) EXPECT_EQ(isLaterVersion(text), expected) << text;
}

TEST(ReleaseManifest, ReadsItsFileWithinLimits) {
  TempFolder folder;
  const std::string file = folder / "release-files.json";
  // A file that cannot be read is an io failure, while one that is read but has bad contents is an
  // invalid one.
  EXPECT_EQ(readReleaseManifest(file).failure().kind, FailureKind::io);
  EXPECT_TRUE(readReleaseManifest(file).failure().message.starts_with("Could not read " + file))
      << readReleaseManifest(file).failure().message;
  // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
  // before it is read. Opening it again further down truncates what was written before.
  std::ofstream(file) << std::string(524289, ' ');
  EXPECT_EQ(readReleaseManifest(file).failure(), Failure::invalid(file + " is too long."));
  // The byte 0xFF cannot occur in UTF-8. The manifest also lacks its other fields and has a wrong
  // format, so the expected message shows that the encoding is checked first.
  std::ofstream(file) << "{\"format\": \"\xff\"}";
  EXPECT_EQ(readReleaseManifest(file).failure(), Failure::invalid(file + " is not UTF-8."));
  SigningKey key;
  std::ofstream(file) << signedManifest(key, {.files = requiredFiles()});
  auto read = readReleaseManifest(file);
  ASSERT_TRUE(read);
  // Verifying, and not just parsing, shows that the signed values came through the file unchanged.
  EXPECT_TRUE(read->verify(key.publicKey()));
}

}  // namespace
}  // namespace marrowgate
