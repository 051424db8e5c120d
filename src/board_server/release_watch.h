// The app's look for later releases: a minute after the start and every six
// hours after, the channel's site is asked for its latest release, which is
// staged when it is later and signed; the staged version is then offered to
// the user. A program built with no channel never looks.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/release/release_channel.h"
#include "core/store/log.h"

namespace marrowgate::board_server {

// The version staged and offered, shared with the app's routes on the same
// event loop.
using ReleaseOffer = std::shared_ptr<std::optional<std::string>>;

boost::asio::awaitable<void> watchForReleases(ReleaseChannel channel, std::string updatesFolder, Log log,
                                              ReleaseOffer offer);

}  // namespace marrowgate::board_server
