// Downloading one file over HTTPS: the site's certificate must chain to an
// authority the TLS context trusts and must name the address's host.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>

#include "core/base/result.h"

namespace marrowgate {

// A TLS client context that trusts the system's certificate authorities.
boost::asio::ssl::context systemTlsContext();

// The body of a GET of the https address. Anything but a whole answer 200 of
// at most maxBytes within the time limit is an io failure "Could not
// download {url}: {reason}.". Redirects are not followed.
boost::asio::awaitable<Result<std::string>> downloadOverHttps(boost::asio::ssl::context& tls, std::string url,
                                                              std::size_t maxBytes, std::chrono::seconds timeLimit);

}  // namespace marrowgate
