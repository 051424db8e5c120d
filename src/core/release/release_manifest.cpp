/*
 * Reads, checks, writes and verifies release manifests. Text from a file passes a size and UTF-8
 * check, then parse() refuses the first field that breaks its rule and builds an object whose
 * files are sorted by path. Parsing checks only the shape of the signature; verify() is a separate
 * step, which rebuilds the signed text from the fields and tests it against a key. The version
 * helpers at the end decide whether a release is newer than this program.
 */
#include "core/release/release_manifest.h"

#include <algorithm>
#include <regex>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <boost/json.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "core/base/file_error.h"
#include "core/release/base64.h"
#include "core/release/ed25519.h"
#include "core/release/program_version.h"
#include "platform/files.h"
#include "platform/process.h"
#include "util/json_parse.h"
#include "util/json_write.h"
#include "util/text.h"

namespace marrowgate {

namespace {

constexpr std::string_view kFormat = "marrowgate-release/2";
// Counted in bytes when a file is read, but in UTF-16 units by parse().
constexpr std::size_t kMaxText = 524288;
constexpr std::size_t kMaxFiles = 2000;
constexpr std::int64_t kMaxSize = 536870912;

// The programs every release holds, in the order a missing one is named.
std::array<std::string, 3> requiredPaths() {
  // Compared with lowercased manifest paths, so these names must be lowercase themselves to be
  // found.
  return {"app/" + platform::programFileName("marrowgate"), "bin/" + platform::programFileName("orrin"),
          "bin/" + platform::programFileName("orrin_quietw")};
}

Failure unreadable(std::string_view reason) {
  return Failure::invalid(fmt::format("The release manifest does not read: {}.", reason));
}

// The text's code points; a lone surrogate read from a JSON escape (its
// three-byte form) counts as its own code point.
std::u32string codePoints(std::string_view text) {
  std::u32string points;
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    // The lead byte alone gives the length, so the text must already be UTF-8. C3 A9 has length 2:
    // 0x03 shifted by 6, joined with 0x29, gives U+00E9. The bound on i + k keeps a cut-off last
    // sequence from reading past the end.
    int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    char32_t point = length == 1 ? byte : length == 2 ? byte & 0x1F : length == 3 ? byte & 0x0F : byte & 0x07;
    for (int k = 1; k < length && i + k < text.size(); ++k) point = (point << 6) | (text[i + k] & 0x3F);
    points.push_back(point);
    i += length;
  }
  return points;
}

// Ordinal order of the texts' UTF-16 code units.
std::u16string utf16Units(std::string_view text) {
  std::u16string units;
  for (char32_t point : codePoints(text)) {
    // Points above U+FFFF become a surrogate pair: U+1F600 leaves 0xF600, hence D83D DE00. It
    // therefore sorts before U+FF5E, which an order by bytes or code points would reverse.
    if (point >= 0x10000) {
      point -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(point));
    }
  }
  return units;
}

// This order is part of the signed text, so changing the comparison would invalidate existing
// signatures wherever it moves a path.
void sortByPath(std::vector<ReleaseFile>& files) {
  std::stable_sort(files.begin(), files.end(),
                   [](const ReleaseFile& a, const ReleaseFile& b) { return utf16Units(a.path) < utf16Units(b.path); });
}

bool isDeviceName(const std::string& lowerSegment) {
  // Expects a lowercased segment. "con", "con.txt" and "nul .txt" match, "console" does not. The
  // superscript digits are several bytes each in UTF-8, so they stand as alternatives and not
  // inside the brackets.
  static const std::regex kDevice("^(con|prn|aux|nul|conin\\$|conout\\$|com([0-9]|¹|²|³)|lpt([0-9]|¹|²|³)) *(\\.|$)");
  return std::regex_search(lowerSegment, kDevice);
}

bool isSafeSegment(std::string_view segment) {
  // The empty case refuses "app//x" and a path ending in "/"; the final dot also covers "." and
  // "..". Windows drops trailing dots and spaces, so such a name would open a different file.
  if (segment.empty() || segment.back() == '.' || segment.back() == ' ') return false;
  if (isDeviceName(util::asciiLower(segment))) return false;
  for (std::size_t i = 0; i + 1 < segment.size(); ++i) {
    // Refuses names such as "progra~1", which Windows may resolve as the short name of another
    // file.
    if (segment[i] == '~' && segment[i + 1] >= '0' && segment[i + 1] <= '9') return false;
  }
  return true;
}

bool isHex64(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool isFilesUrl(std::string_view text) {
  if (util::utf16Length(text) > 512) return false;
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return false;
  if (parsed->scheme() != "https" || parsed->host().empty() || parsed->has_userinfo() || parsed->has_query() ||
      parsed->has_fragment() || !parsed->encoded_path().ends_with('/')) {
    return false;
  }
  // Only the normalized spelling is accepted: a path with "a/../b/" normalizes to "b/", differs
  // from the text and is refused. The address therefore has one written form in the signed text.
  boost::urls::url canonical(*parsed);
  canonical.normalize();
  return canonical.buffer() == text;
}

std::optional<ExpiryTime> parseExpiry(std::string_view text) {
  static const std::regex kPattern("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$");
  // The fixed shape comes first because number() reads digits at fixed positions without checking
  // them.
  if (!std::regex_match(text.begin(), text.end(), kPattern)) return std::nullopt;
  auto number = [&](std::size_t at, std::size_t length) {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  using namespace std::chrono;
  year_month_day day{year(number(0, 4)), month(static_cast<unsigned>(number(5, 2))),
                     std::chrono::day(static_cast<unsigned>(number(8, 2)))};
  int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  // The pattern lets 2027-02-30 through, and day.ok() refuses it here. A leap second written as 60
  // is refused too.
  if (!day.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  ExpiryTime instant = sys_days(day) + hours(hour) + minutes(minute) + seconds(second);
  if (ReleaseManifest::formatExpiry(instant) != text) return std::nullopt;
  return instant;
}

// One entry of the files list, or the reason it is refused.
Result<ReleaseFile> readFileEntry(const boost::json::value& entry) {
  const auto* object = entry.if_object();
  if (!object) return unreadable("a file is not an object");
  const auto* path = object->if_contains("path");
  if (!path || !path->is_string() || !ReleaseFile::isSafePath(path->get_string())) {
    return unreadable("a file has an unsafe path");
  }
  const auto* sha256 = object->if_contains("sha256");
  if (!sha256 || !sha256->is_string() || !isHex64(sha256->get_string())) {
    return unreadable("a file has no sha256 of 64 lowercase hex digits");
  }
  const auto* size = object->if_contains("size");
  // Stays -1, and is refused below, when the size is missing, is not an integer or is too large an
  // unsigned value.
  std::int64_t bytes = -1;
  if (size && size->is_int64()) bytes = size->get_int64();
  // The limit is tested before the cast, so a huge unsigned value cannot turn into an accepted
  // signed one.
  if (size && size->is_uint64() && size->get_uint64() <= static_cast<std::uint64_t>(kMaxSize)) {
    bytes = static_cast<std::int64_t>(size->get_uint64());
  }
  if (bytes < 0 || bytes > kMaxSize) return unreadable("a file has no size from 0 to 536870912");
  return ReleaseFile{std::string(path->get_string()), std::string(sha256->get_string()), bytes};
}

}  // namespace

bool ReleaseFile::isSafePath(std::string_view path) {
  if (util::utf16Length(path) > 240) return false;
  if (!path.starts_with("app/") && !path.starts_with("bin/")) return false;
  for (char32_t point : codePoints(path)) {
    // Control characters, line ends among them, are refused, which keeps each path on its own
    // single line in the signed text. Lone surrogates can still arrive through JSON escapes and
    // are refused as well.
    if (point < 32 || (point >= 127 && point <= 159) || (point >= 0xD800 && point <= 0xDFFF)) return false;
    // The test for ASCII must come before the cast: U+013A cut to one byte would be 0x3A and pass
    // for a colon.
    if (point < 128 && std::string_view("\\:*?\"<>|").find(static_cast<char>(point)) != std::string_view::npos) {
      return false;
    }
  }
  // Checks each part between slashes, the leading "app" or "bin" included. The part after the last
  // slash is checked before returning, so "app/" fails on its empty end.
  for (std::size_t start = 0;;) {
    std::size_t end = path.find('/', start);
    if (!isSafeSegment(path.substr(start, end == std::string_view::npos ? path.npos : end - start))) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

std::string ReleaseFile::toJson() const {
  boost::json::object object;
  object["path"] = path;
  object["sha256"] = sha256;
  object["size"] = size;
  return util::writeJson(object, 2);
}

ReleaseManifest::ReleaseManifest(std::string version, std::string filesUrl, ExpiryTime expires,
                                 std::vector<ReleaseFile> files, std::string signature)
    : version_(std::move(version)),
      filesUrl_(std::move(filesUrl)),
      expires_(expires),
      files_(std::move(files)),
      signature_(std::move(signature)) {
  // Sorted once here, so files() and toJson() share the order of the signed text, and an index
  // into files() stays meaningful to callers.
  sortByPath(files_);
}

Result<ReleaseManifest> ReleaseManifest::parse(std::string_view text) {
  if (util::utf16Length(text) > kMaxText) return unreadable("it is too long");
  auto parsed = util::parseJson(text, {}, 64);
  if (!parsed.ok()) return unreadable("it is not JSON");
  const auto* object = parsed.value.if_object();
  if (!object) return unreadable("it is not an object");
  // Gives nothing for a missing member as well as for one that is no string, so both fail with the
  // same reason. The views point into the parsed document and are copied only when the manifest is
  // built.
  auto stringOf = [&](std::string_view key) -> std::optional<std::string_view> {
    const auto* found = object->if_contains(key);
    if (!found || !found->is_string()) return std::nullopt;
    return std::string_view(found->get_string());
  };
  if (stringOf("format") != kFormat) return unreadable("its format is not marrowgate-release/2");
  auto version = stringOf("version");
  if (!version || !parseVersion(*version)) return unreadable("its version is not MAJOR.MINOR.PATCH");
  auto filesUrl = stringOf("files_url");
  if (!filesUrl || !isFilesUrl(*filesUrl)) return unreadable("its files_url is not an https address ending in /");
  auto expiresText = stringOf("expires");
  auto expires = expiresText ? parseExpiry(*expiresText) : std::nullopt;
  if (!expires) return unreadable("its expiry is not a UTC time like 2027-04-28T12:00:00Z");
  const auto* list = object->if_contains("files");
  if (!list || !list->is_array()) return unreadable("its files are not a list");
  if (list->get_array().size() > kMaxFiles) return unreadable("it lists more than 2000 files");
  std::vector<ReleaseFile> files;
  std::vector<std::string> lowerPaths;
  for (const auto& entry : list->get_array()) {
    auto file = readFileEntry(entry);
    if (!file) return file.failure();
    // Paths that differ only in ASCII case count as the same, since they would be one file on a
    // file system that ignores case: "bin/a" and "bin/A" cannot both be listed.
    std::string lower = util::asciiLower(file->path);
    if (std::find(lowerPaths.begin(), lowerPaths.end(), lower) != lowerPaths.end()) {
      return unreadable("it lists a path twice");
    }
    lowerPaths.push_back(std::move(lower));
    files.push_back(std::move(file).value());
  }
  for (const auto& required : requiredPaths()) {
    if (std::find(lowerPaths.begin(), lowerPaths.end(), required) == lowerPaths.end()) {
      return unreadable(fmt::format("it does not list {}", required));
    }
  }
  auto signatureText = stringOf("signature");
  std::optional<std::string> signature;
  // The length is limited before decoding; 64 bytes take 88 characters in padded base64, well
  // under 128.
  if (signatureText && signatureText->size() <= 128) signature = decodeBase64Padded(*signatureText);
  if (!signature || signature->size() != 64) return unreadable("its signature is not 64 bytes in base64");
  return ReleaseManifest(std::string(*version), std::string(*filesUrl), *expires, std::move(files),
                         std::move(*signature));
}

// Takes the files by value because it sorts them, so callers may pass them in whatever order. Each
// part ends with a line feed, the last file's line too, and a single changed byte here breaks
// verification.
std::string ReleaseManifest::signedTextOf(std::string_view version, std::string_view filesUrl, ExpiryTime expires,
                                          std::vector<ReleaseFile> files) {
  sortByPath(files);
  std::string text =
      fmt::format("{}\nversion {}\nfiles_url {}\nexpires {}\n", kFormat, version, filesUrl, formatExpiry(expires));
  // A path may hold spaces, so it comes last, where the line end closes it.
  for (const auto& file : files) text += fmt::format("file {} {} {}\n", file.sha256, file.size, file.path);
  return text;
}

std::string ReleaseManifest::formatExpiry(ExpiryTime expires) { return fmt::format("{:%Y-%m-%dT%H:%M:%S}Z", expires); }

bool ReleaseManifest::verify(std::string_view publicKeyBase64) const {
  auto key = decodeBase64Padded(publicKeyBase64);
  // A key text that does not decode gives false. Because the text is rebuilt from the fields,
  // spacing and member order in the JSON do not affect the result.
  return key && verifyEd25519(signedText(), *key, signature_);
}

bool ReleaseManifest::hasExpired(Instant now) const { return now >= expires_; }

std::string ReleaseManifest::toJson() const {
  boost::json::object object;
  object["format"] = kFormat;
  object["version"] = version_;
  object["files_url"] = filesUrl_;
  object["expires"] = formatExpiry(expires_);
  boost::json::array files;
  for (const auto& file : files_) {
    files.push_back(boost::json::object{{"path", file.path}, {"sha256", file.sha256}, {"size", file.size}});
  }
  object["files"] = std::move(files);
  object["signature"] = encodeBase64(signature_);
  return util::writeJson(object, 2) + "\n";
}

Result<ReleaseManifest> readReleaseManifest(const std::string& path) {
  std::string text;
  std::error_code error = platform::readAtMost(path, kMaxText, text);
  if (error) return fileFailure(fmt::format("Could not read {}", path), error);
  if (text.size() > kMaxText) return Failure::invalid(fmt::format("{} is too long.", path));
  // Must come before parsing, since codePoints() relies on well-formed lead bytes.
  if (!util::isValidUtf8(text)) return Failure::invalid(fmt::format("{} is not UTF-8.", path));
  return ReleaseManifest::parse(text);
}

std::optional<Version> parseVersion(std::string_view text) {
  static const std::regex kPattern("^(\\d{1,4})\\.(\\d{1,4})\\.(\\d{1,4})$");
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_match(text.begin(), text.end(), match, kPattern)) return std::nullopt;
  // At most four digits reach stoul, so it can neither throw nor overflow.
  auto number = [&](int group) { return static_cast<unsigned>(std::stoul(match[group].str())); };
  return Version{number(1), number(2), number(3)};
}

bool isLaterVersion(std::string_view text) {
  auto version = parseVersion(text);
  // Compares numbers, not text: 0.2.10 is later than 0.2.9. An unreadable text gives false. The
  // program's own version is dereferenced unchecked, so kProgramVersion must keep to the
  // MAJOR.MINOR.PATCH pattern.
  return version && *version > *parseVersion(kProgramVersion);
}

const ReleaseFile* ReleaseManifest::file(std::string_view path) const {
  // The match is exact in letter case, unlike the required-path check in parse(), so callers must
  // still handle null. The pointer leads into files_, and copyInstaller() relies on that to work
  // out an index.
  auto found = std::find_if(files_.begin(), files_.end(), [&](const ReleaseFile& f) { return f.path == path; });
  return found == files_.end() ? nullptr : &*found;
}

}  // namespace marrowgate
