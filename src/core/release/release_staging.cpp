/*
 * Decides whether a downloaded release folder may be used, and copies its installer out. The check
 * takes hold of the manifest and then the listed files in one HeldFiles, reads their contents
 * through those holds, and hands both manifest and holds to the CheckedRelease it returns. Index 0
 * is the manifest and index i + 1 is files()[i], a numbering that the check and copyInstaller()
 * share. findStagedRelease() runs the same check over the version folders, newest first, and
 * returns only a name.
 */
#include "core/release/release_staging.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "core/base/file_error.h"
#include "core/release/file_hash.h"
#include "core/release/program_version.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/random.h"
#include "util/file_path.h"
#include "util/text.h"

namespace marrowgate {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxManifestBytes = 524288;

Failure couldNotHold(const std::string& path, const std::error_code& error) {
  return fileFailure(fmt::format("Could not hold {}", path), error);
}

Result<std::string> heldText(const platform::HeldFiles& held, std::size_t index) {
  std::string text;
  std::error_code error = held.read(index, [&](std::string_view piece) {
    text.append(piece);
    return true;
  });
  if (error) return Failure::io(fmt::format("Could not read {}: {}.", held.pathOf(index), error.message()));
  return text;
}

// Hashes through the hold instead of opening the path again, so the digest belongs to the file
// that is being held.
Result<std::string> heldDigest(const platform::HeldFiles& held, std::size_t index) {
  Sha256 digest;
  std::error_code error = held.read(index, [&](std::string_view piece) {
    digest.add(piece);
    return true;
  });
  if (error) return Failure::io(fmt::format("Could not read {}: {}.", held.pathOf(index), error.message()));
  return digest.hex();
}

// The first entry of app or bin that is neither a folder nor a listed file.
std::optional<std::string> unlistedEntry(const std::string& folder, const std::set<std::string>& listed) {
  for (std::string_view name : {"app", "bin"}) {
    const std::string top = platform::joinPath(folder, name);
    std::error_code error;
    // symlink_status does not follow links, so a link standing in for app or bin is refused, as is
    // a missing folder.
    if (fs::symlink_status(util::pathOf(top), error).type() != fs::file_type::directory)
      return fmt::format("{} is not a folder.", top);
    fs::recursive_directory_iterator entries(util::pathOf(top), fs::directory_options::none, error);
    for (; !error && entries != fs::recursive_directory_iterator(); entries.increment(error)) {
      const auto type = entries->symlink_status(error).type();
      if (error) break;
      // Folders pass, even empty ones, and their contents are visited in turn. A link to a folder
      // has its own type, is not entered, and is reported below.
      if (type == fs::file_type::directory) continue;
      const std::string path = util::textOf(entries->path());
      // The comparison is by text, so the listed paths must be spelled just as the iterator spells
      // them, from the same folder prefix on.
      if (type != fs::file_type::regular || !listed.contains(path)) {
        return fmt::format("{} is not in the signed manifest.", path);
      }
    }
    // Without this, a listing that broke off early would pass for a complete one.
    if (error) return describeFileError(fmt::format("Could not list {}", top), error);
  }
  return std::nullopt;
}

Result<CheckedRelease> check(const std::string& folder, Instant now, std::string_view publicKey,
                             const std::string& updatesFolder) {
  platform::HeldFiles held;
  const std::string manifestPath = platform::joinPath(folder, "release-files.json");
  // Held first, which gives the manifest index 0; the file indices below depend on it.
  if (auto error = held.hold(manifestPath, kMaxManifestBytes)) return couldNotHold(manifestPath, error);
  auto read = heldText(held, 0);
  if (!read) return read.failure();
  const std::string& text = *read;
  if (text.size() > kMaxManifestBytes) return Failure::invalid(fmt::format("{} is too long.", manifestPath));
  if (!util::isValidUtf8(text)) return Failure::invalid(fmt::format("{} is not UTF-8.", manifestPath));
  auto manifest = ReleaseManifest::parse(text);
  if (!manifest) return manifest.failure();

  // Comes before the manifest's expiry, version or file list is acted on, so the steps below work
  // with signed values only.
  if (!manifest->verify(publicKey)) {
    return Failure::invalid("The staged release manifest is not signed by Marrowgate's key.");
  }
  if (manifest->hasExpired(now)) {
    return Failure::invalid(
        fmt::format("The staged release manifest expired on {}.", ReleaseManifest::formatExpiry(manifest->expires())));
  }
  if (!isLaterVersion(manifest->version())) {
    return Failure::invalid(
        fmt::format("The staged release {} is not later than {}.", manifest->version(), kProgramVersion));
  }
  // The folder must be the one named after the signed version: release 0.3.0 is accepted only in
  // the updates folder's "0.3.0", not under another version's name.
  if (!platform::isSameFolder(folder, platform::joinPath(updatesFolder, manifest->version()))) {
    return Failure::invalid(fmt::format("{} is not the folder of release {}.", folder, manifest->version()));
  }

  std::set<std::string> listed;
  for (const auto& file : manifest->files()) {
    const std::string path = platform::joinPath(folder, platform::nativeRelativePath(file.path));
    // Holds follow the order of files(), which makes file i index i + 1. Every file is held before
    // the folders are listed and the first one is hashed.
    if (auto error = held.hold(path, static_cast<std::uint64_t>(file.size))) return couldNotHold(path, error);
    listed.insert(path);
  }
  if (auto problem = unlistedEntry(folder, listed)) return Failure::invalid(*problem);
  for (std::size_t i = 0; i < manifest->files().size(); ++i) {
    const auto& file = manifest->files()[i];
    const std::size_t index = i + 1;
    const std::string& path = held.pathOf(index);
    // The cheap size comparison spares hashing a file that cannot match. The cast is sound because
    // parsing refuses negative sizes.
    if (held.sizeOf(index) != static_cast<std::uint64_t>(file.size)) {
      return Failure::invalid(fmt::format("{} does not have its signed size.", path));
    }
    auto digest = heldDigest(held, index);
    if (!digest) return digest.failure();
    if (*digest != file.sha256) return Failure::invalid(fmt::format("{} does not match its signed hash.", path));
  }
  // The holds move into the result, so they outlast this function and copyInstaller() can read
  // through them.
  return CheckedRelease(folder, std::move(manifest).value(), std::move(held));
}

}  // namespace

Result<CheckedRelease> holdCheckedRelease(const std::string& folder, Instant now, std::string_view publicKey,
                                          const std::string& updatesFolder) {
  // Whatever was held is let go with the local holder on every refusal.
  return check(folder, now, publicKey, updatesFolder);
}

Result<std::string> CheckedRelease::copyInstaller(const std::string& parentFolder) {
  const std::string installerPath = "bin/" + platform::programFileName("orrin");
  const ReleaseFile* found = manifest_.file(installerPath);
  if (found == nullptr) return Failure::invalid(fmt::format("The release does not list {}.", installerPath));
  // The pointer's distance from the start of files() is its position, and one is added for the
  // manifest: position 5 is held at index 6.
  const std::size_t index = static_cast<std::size_t>(found - manifest_.files().data()) + 1;

  std::error_code error;
  // Clears installer folders left by earlier runs. One that cannot be removed is passed over and
  // does not stop the new copy.
  for (fs::directory_iterator entry(util::pathOf(parentFolder), error); !error && entry != fs::directory_iterator();
       entry.increment(error)) {
    if (util::textOf(entry->path().filename()).starts_with("install-")) {
      std::error_code ignored;
      fs::remove_all(entry->path(), ignored);
    }
  }
  error.clear();
  std::string folder;
  for (int attempt = 0; attempt < 10 && folder.empty(); ++attempt) {
    auto suffix = platform::randomText("0123456789abcdef", 12);
    if (!suffix) return Failure::io("Could not copy the installer: the system's random source failed.");
    std::string candidate = platform::joinPath(parentFolder, "install-" + *suffix);
    // create_directory returns false without an error when the folder already exists, which leads
    // to another random name; a real error ends the loop. The chosen folder is therefore always
    // newly made here.
    if (fs::create_directory(util::pathOf(candidate), error)) folder = candidate;
    if (error) break;
  }
  if (folder.empty()) {
    // Ten names that all existed leave no error code behind, so one is supplied for the message.
    if (!error) error = std::make_error_code(std::errc::file_exists);
    return fileFailure("Could not copy the installer", error);
  }
  // Limits the folder to its owner on POSIX systems before the copy is written into it.
  fs::permissions(util::pathOf(folder), fs::perms::owner_all, error);
  const std::string copy = platform::joinPath(folder, platform::programFileName("orrin"));
  if (!error) error = held_.writeTo(index, copy, true);
  if (error) return fileFailure("Could not copy the installer", error);
  // The copy is held as well and then hashed through that hold, so the digest is that of the
  // written file and not of its source. Being added last, it sits at count() - 1 and leaves the
  // earlier indices as they were.
  if (auto holding = held_.hold(copy)) return couldNotHold(copy, holding);
  auto digest = heldDigest(held_, held_.count() - 1);
  if (!digest) return digest.failure();
  if (*digest != found->sha256) return Failure::invalid("The copy of the installer does not match its hash.");
  return copy;
}

std::optional<std::string> findStagedRelease(const std::string& updatesFolder, std::string_view publicKey,
                                             Instant now) {
  std::vector<std::pair<Version, std::string>> staged;
  std::error_code error;
  // A missing updates folder sets the error, skips the loop and ends in no release found.
  for (fs::directory_iterator entry(util::pathOf(updatesFolder), error); !error && entry != fs::directory_iterator();
       entry.increment(error)) {
    std::string name = util::textOf(entry->path().filename());
    auto version = parseVersion(name);
    if (version && isLaterVersion(name)) staged.emplace_back(*version, std::move(name));
  }
  // Newest first by number, so 0.10.0 comes before 0.9.0. Folders of equal version, such as
  // "0.3.0" and "0.03.0", are ordered by name.
  std::sort(staged.begin(), staged.end(), std::greater<>());
  for (const auto& [version, name] : staged) {
    auto checked = holdCheckedRelease(platform::joinPath(updatesFolder, name), now, publicKey, updatesFolder);
    // A release that fails its check is skipped without a message, and the next older one is
    // tried.
    if (!checked) continue;
    // Only the name leaves this function. The files may change afterwards, so whoever uses them
    // must go through holdCheckedRelease() again.
    std::move(checked).value().release();
    return name;
  }
  return std::nullopt;
}

void removeInstallerFolder(const std::string& installerPath) {
  std::error_code ignored;
  // Deletes the whole folder around the given file, so pass only a path that copyInstaller()
  // returned. If removal fails, the next copyInstaller() on the same parent folder tries again.
  fs::remove_all(util::pathOf(platform::folderOf(installerPath)), ignored);
}

}  // namespace marrowgate
