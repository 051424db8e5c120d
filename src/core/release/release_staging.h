// A staged release under the store's updates folder, checked completely and
// held against change from the check until its install is over.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/date_time.h"
#include "core/base/result.h"
#include "core/release/release_manifest.h"
#include "platform/held_files.h"

namespace marrowgate {

class CheckedRelease {
 public:
  CheckedRelease(std::string folder, ReleaseManifest manifest, platform::HeldFiles held)
      : folder_(std::move(folder)), manifest_(std::move(manifest)), held_(std::move(held)) {}

  const std::string& folder() const { return folder_; }
  const ReleaseManifest& manifest() const { return manifest_; }
  // The held files: the manifest first, then each listed file in the
  // manifest's order, then the installer copy once made.
  const platform::HeldFiles& heldFiles() const { return held_; }

  // A verified, held copy of the release's installer in a new folder
  // "install-..." of the parent folder (earlier ones are removed first).
  Result<std::string> copyInstaller(const std::string& parentFolder);
  // Lets every held file go; to be called when the install is over.
  void release() { held_.release(); }

 private:
  std::string folder_;
  ReleaseManifest manifest_;
  platform::HeldFiles held_;
};

// Checks the staged release folder: its manifest is signed with the key,
// unexpired, later than this program and staged at {updates}/{version};
// app and bin hold exactly the listed files, each of its signed size and
// digest. On failure nothing stays held.
Result<CheckedRelease> holdCheckedRelease(const std::string& folder, Instant now, std::string_view publicKey,
                                          const std::string& updatesFolder);

// The latest version staged in the updates folder that is later than this
// program and checks completely; nothing when none does. For a program
// started again after a release was staged.
std::optional<std::string> findStagedRelease(const std::string& updatesFolder, std::string_view publicKey, Instant now);

// Deletes the folder that holds an installer copy, ignoring failures.
void removeInstallerFolder(const std::string& installerPath);

}  // namespace marrowgate
