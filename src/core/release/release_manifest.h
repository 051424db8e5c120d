// The signed manifest of a release, release-files.json: its version, where
// its files are published, its expiry, each file with its digest and size,
// and an Ed25519 signature over a fixed text form of all of that.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/date_time.h"
#include "core/base/result.h"

namespace marrowgate {

struct ReleaseFile {
  std::string path;  // "app/..." or "bin/...", "/" as separator
  std::string sha256;
  std::int64_t size = 0;

  // The path rules: no device names, no short-name look-alikes, nothing a
  // file system would read as anything but this one file under app or bin.
  static bool isSafePath(std::string_view path);
  std::string toJson() const;

  bool operator==(const ReleaseFile&) const = default;
};

using ExpiryTime = std::chrono::sys_seconds;

class ReleaseManifest {
 public:
  static Result<ReleaseManifest> parse(std::string_view text);

  // The text the signature covers; the files in ascending path order.
  static std::string signedTextOf(std::string_view version, std::string_view filesUrl, ExpiryTime expires,
                                  std::vector<ReleaseFile> files);
  // 2027-04-28T12:00:00Z
  static std::string formatExpiry(ExpiryTime expires);

  const std::string& version() const { return version_; }
  const std::string& filesUrl() const { return filesUrl_; }
  ExpiryTime expires() const { return expires_; }
  const std::vector<ReleaseFile>& files() const { return files_; }
  // The listed file of that path ("bin/orrin", say), or null.
  const ReleaseFile* file(std::string_view path) const;
  const std::string& signature() const { return signature_; }

  std::string signedText() const { return signedTextOf(version_, filesUrl_, expires_, files_); }
  // True only for a key text in base64 whose key signed the signed text.
  bool verify(std::string_view publicKeyBase64) const;
  // Expired from the expiry second itself on.
  bool hasExpired(Instant now) const;
  // The written form: two spaces per level and a line end.
  std::string toJson() const;

 private:
  ReleaseManifest(std::string version, std::string filesUrl, ExpiryTime expires, std::vector<ReleaseFile> files,
                  std::string signature);

  std::string version_;
  std::string filesUrl_;
  ExpiryTime expires_;
  std::vector<ReleaseFile> files_;
  std::string signature_;  // 64 bytes: R then S
};

// A manifest file: at most 524288 bytes of UTF-8.
Result<ReleaseManifest> readReleaseManifest(const std::string& path);

struct Version {
  unsigned major = 0, minor = 0, patch = 0;
  auto operator<=>(const Version&) const = default;
};

// MAJOR.MINOR.PATCH with one to four digits each; leading zeros allowed.
std::optional<Version> parseVersion(std::string_view text);
// True when the text is a version strictly later than this program's.
bool isLaterVersion(std::string_view text);

}  // namespace marrowgate
