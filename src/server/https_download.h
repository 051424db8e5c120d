// Downloading one file over HTTPS, in the programs' words.
#pragma once

#include <chrono>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "platform/https_download.h"

namespace marrowgate {

// The body of a GET of the https address. Anything but a whole answer 200 of
// at most maxBytes within the time limit is an io failure "Could not
// download {url}: {reason}.". Redirects are not followed.
boost::asio::awaitable<Result<std::string>> downloadOverHttps(const platform::HttpsTrust& trust, std::string url,
                                                              std::size_t maxBytes, std::chrono::seconds timeLimit);

}  // namespace marrowgate
