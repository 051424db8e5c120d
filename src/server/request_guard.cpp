#include "server/request_guard.h"

#include <boost/url/parse.hpp>

namespace marrowgate {

namespace {

bool isLocalHost(std::string_view host) {
  auto bracket = host.find(']');
  std::string_view name = bracket != std::string_view::npos ? host.substr(0, bracket + 1) : host.substr(0, host.find(':'));
  return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

bool isLocalOrigin(std::string_view origin) {
  auto uri = boost::urls::parse_uri(origin);
  if (!uri) return false;
  if (uri->scheme() != "http" && uri->scheme() != "https") return false;
  auto host = uri->encoded_host();
  return host == "localhost" || host == "127.0.0.1";
}

}  // namespace

bool isLocalRequest(std::optional<std::string_view> host, std::optional<std::string_view> origin) {
  if (!host || host->empty() || !isLocalHost(*host)) return false;
  return !origin || origin->empty() || isLocalOrigin(*origin);
}

}  // namespace marrowgate
