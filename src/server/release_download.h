// Finding, downloading and staging the latest release of the channel: the
// manifest at {site}/latest/release-files.json, signed with the channel's
// key, and each listed file at {files_url}{path}, each of its signed size
// and digest. Only a whole, checked release is ever placed in the updates
// folder, at {updates}/{version}; nothing else is written.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/base/date_time.h"
#include "core/base/result.h"
#include "core/release/release_channel.h"
#include "platform/https_download.h"

namespace marrowgate {

inline constexpr std::string_view kLatestManifestPath = "/latest/release-files.json";

// The version of the later release now staged, or nothing when the site
// offers no release later than this program.
boost::asio::awaitable<Result<std::optional<std::string>>> stageLatestRelease(const platform::HttpsTrust& trust,
                                                                              ReleaseChannel channel,
                                                                              std::string updatesFolder, Instant now);

}  // namespace marrowgate
