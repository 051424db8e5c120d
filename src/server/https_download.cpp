/*
 * Fetches one https address into a string. The address is first split into host, port and target,
 * platform::getOverHttps then makes the exchange within the given limits, and the caller gets
 * either the body or a failure that carries the reason given.
 */
#include "server/https_download.h"

#include <fmt/format.h>
#include <boost/url/parse.hpp>

#include "core/release/program_version.h"

namespace marrowgate {

boost::asio::awaitable<Result<std::string>> downloadOverHttps(const platform::HttpsTrust& trust, std::string url,
                                                              std::size_t maxBytes, std::chrono::seconds timeLimit) {
  auto address = boost::urls::parse_uri(url);
  if (!address || address->scheme() != "https" || address->host().empty()) {
    co_return Failure::io(fmt::format("Could not download {}: it is not an https address.", url));
  }
  std::string host = address->host();
  // An address that names no port gets "443", and one with an empty path asks for "/". The path is
  // passed on still percent-encoded, as it stood in the address.
  std::string port = address->has_port() ? std::string(address->port()) : "443";
  std::string target = address->encoded_path().empty() ? "/" : std::string(address->encoded_path());
  auto answer = platform::getOverHttps(trust, std::move(host), std::move(port), std::move(target), maxBytes, timeLimit,
                                       fmt::format("Marrowgate/{}", kProgramVersion));
  platform::HttpsAnswer got = co_await std::move(answer);
  if (!got.body) co_return Failure::io(fmt::format("Could not download {}: {}.", url, got.reason));
  co_return std::move(*got.body);
}

}  // namespace marrowgate
