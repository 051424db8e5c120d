// Replacing a folder all or nothing: its replacement is prepared beside it
// as "{target}.new", then swapped in by two renames, the old folder set
// aside as "{target}.old" until the new one is in place.
#pragma once

#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/release/release_manifest.h"
#include "install/retry_patiently.h"

namespace marrowgate {

// Copies a tree: files and folders, never following links; links and other
// entries are skipped.
std::error_code copyFolder(const std::string& source, const std::string& target);

// Copies the source folder to "{target}.new".
Result<Done> prepareFolder(const std::string& source, const std::string& target);

// Copies only the manifest's app files of the release folder to
// "{appFolder}.new", then checks the copy holds exactly them and that every
// listed file (the app's copies, the release's bin files) has its signed
// digest and size.
Result<Done> prepareListedFolder(const std::string& releaseFolder, const std::string& appFolder,
                                 const ReleaseManifest& manifest);

// Moves "{target}.new" into place, the old folder set aside and deleted.
boost::asio::awaitable<Result<Done>> swapPreparedFolder(std::string target);

// Deletes "{target}.new", ignoring failures.
void discardPreparedFolder(const std::string& target);

// prepareFolder, then swapPreparedFolder; the prepared folder is discarded
// when either fails.
boost::asio::awaitable<Result<Done>> replaceFolder(std::string source, std::string target);

// replaceFolder under retryPatiently when the source exists, once otherwise.
boost::asio::awaitable<Result<Done>> replaceFolderPatiently(std::string source, std::string target,
                                                            RetryNotice onRetry);

// Puts "{target}.old" back when the target is missing.
Result<Done> restoreFolderAside(const std::string& target);

}  // namespace marrowgate
