/*
 * Fetches the channel's manifest and downloads what it lists only once its signature, expiry and
 * version have passed. The files gather in a partial folder with a random name, each checked for
 * size and hash, and the manifest is written last. One rename then puts the folder in place, where
 * the whole release is checked again before its version is returned. A failed download or rename
 * removes the partial folder.
 */
#include "server/release_download.h"

#include <filesystem>

#include <fmt/format.h>

#include "core/base/file_error.h"
#include "core/release/file_hash.h"
#include "core/release/release_manifest.h"
#include "core/release/release_staging.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/random.h"
#include "server/https_download.h"
#include "util/file_path.h"
#include "util/text.h"

namespace marrowgate {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

// This caps what is read before any signature can be checked; the files are capped by their signed
// sizes instead.
constexpr std::size_t kMaxManifestBytes = 524288;
constexpr std::chrono::seconds kManifestTimeLimit{30};
// The limit holds for each file, not for the release: three files may take up to 30 minutes
// together.
constexpr std::chrono::seconds kFileTimeLimit{600};

// Whether a checked release of the version is staged already.
bool isStaged(const std::string& folder, Instant now, const ReleaseChannel& channel, const std::string& updates) {
  // With an error code, a missing folder reads as false instead of throwing.
  std::error_code error;
  if (!fs::is_directory(util::pathOf(folder), error)) return false;
  auto checked = holdCheckedRelease(folder, now, channel.publicKey(), updates);
  if (!checked) return false;
  // Only the outcome of the check matters here, so the hold is given up at once.
  checked.value().release();
  return true;
}

// Downloads every listed file into the folder, each checked on arrival.
asio::awaitable<Result<Done>> downloadFiles(const platform::HttpsTrust& trust, const ReleaseManifest& manifest,
                                            const std::string& folder) {
  for (const auto& file : manifest.files()) {
    const std::string url = manifest.filesUrl() + file.path;
    auto bytes = co_await downloadOverHttps(trust, url, static_cast<std::size_t>(file.size), kFileTimeLimit);
    if (!bytes) co_return bytes.failure();
    // The signed size is also the download's limit, but a limit alone lets a short body through:
    // of a file signed at 1000 bytes, 999 would arrive here and be refused.
    if (bytes->size() != static_cast<std::size_t>(file.size)) {
      co_return Failure::invalid(fmt::format("{} does not have its signed size.", url));
    }
    if (sha256Hex(*bytes) != file.sha256)
      co_return Failure::invalid(fmt::format("{} does not match its signed hash.", url));
    const std::string path = platform::joinPath(folder, platform::nativeRelativePath(file.path));
    // Listed paths may lie in subfolders, which have to exist before the file is written.
    std::error_code error = platform::createFolders(platform::folderOf(path));
    if (!error) error = platform::writeNewFileDurably(path, *bytes);
    if (error) co_return fileFailure(fmt::format("Could not write {}", path), error);
  }
  co_return Done{};
}

}  // namespace

// The channel, folder and time are taken by value, so they live in the coroutine across its
// suspensions. trust is only referred to, and must outlive the awaitable.
asio::awaitable<Result<std::optional<std::string>>> stageLatestRelease(const platform::HttpsTrust& trust,
                                                                       ReleaseChannel channel,
                                                                       std::string updatesFolder, Instant now) {
  const std::string manifestUrl = channel.site() + std::string(kLatestManifestPath);
  auto text = co_await downloadOverHttps(trust, manifestUrl, kMaxManifestBytes, kManifestTimeLimit);
  if (!text) co_return text.failure();
  if (!util::isValidUtf8(*text)) co_return Failure::invalid(fmt::format("{} is not UTF-8.", manifestUrl));
  auto manifest = ReleaseManifest::parse(*text);
  if (!manifest) co_return manifest.failure();
  // This comes before the expiry, version and file list are used, since all of them are the
  // manifest's own claims.
  if (!manifest->verify(channel.publicKey())) {
    co_return Failure::invalid(
        fmt::format("The release manifest at {} is not signed by Marrowgate's key.", manifestUrl));
  }
  if (manifest->hasExpired(now)) {
    co_return Failure::invalid(fmt::format("The release manifest at {} expired on {}.", manifestUrl,
                                           ReleaseManifest::formatExpiry(manifest->expires())));
  }
  // Nothing later is a success with an empty value, not a failure.
  if (!isLaterVersion(manifest->version())) co_return std::optional<std::string>();

  const std::string target = platform::joinPath(updatesFolder, manifest->version());
  // A release staged by an earlier call is reported again without downloading its files.
  if (isStaged(target, now, channel, updatesFolder)) co_return std::optional<std::string>(manifest->version());

  // The files arrive in a folder of their own, which becomes the staged
  // release only once all of them are there and checked.
  auto suffix = platform::randomText("0123456789abcdef", 12);
  if (!suffix) co_return Failure::io("Could not stage the release: the system's random source failed.");
  const std::string partial =
      platform::joinPath(updatesFolder, fmt::format(".partial-{}-{}", manifest->version(), *suffix));
  auto removePartial = [&] {
    // Errors in cleaning up are dropped, so that the caller gets the failure that led here.
    std::error_code ignored;
    fs::remove_all(util::pathOf(partial), ignored);
  };
  std::error_code error = platform::createFolders(partial);
  if (error) co_return fileFailure(fmt::format("Could not create {}", partial), error);
  auto downloaded = co_await downloadFiles(trust, *manifest, partial);
  if (!downloaded) {
    removePartial();
    co_return downloaded.failure();
  }
  const std::string manifestPath = platform::joinPath(partial, "release-files.json");
  // Stores the text exactly as received, which is what the signature was checked with, not a
  // rewritten form of it.
  error = platform::writeNewFileDurably(manifestPath, *text);
  if (!error) {
    // A folder of the version that does not check (an earlier download cut
    // short by hand, say) gives way to the checked one.
    std::error_code ignored;
    fs::remove_all(util::pathOf(target), ignored);
    error = platform::renameReplacing(partial, target);
  }
  if (error) {
    removePartial();
    co_return fileFailure(fmt::format("Could not stage the release in {}", target), error);
  }
  // Checks the release once more where it now lies; one that fails is removed, so no bad folder
  // stays under the version's name.
  auto checked = holdCheckedRelease(target, now, channel.publicKey(), updatesFolder);
  if (!checked) {
    std::error_code ignored;
    fs::remove_all(util::pathOf(target), ignored);
    co_return checked.failure();
  }
  checked.value().release();
  co_return std::optional<std::string>(manifest->version());
}

}  // namespace marrowgate
