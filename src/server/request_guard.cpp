#include "server/request_guard.h"

#include <algorithm>

#include <boost/url/parse.hpp>

namespace marrowgate {

namespace {

bool isPort(std::string_view text) {
  return !text.empty() && text.size() <= 5 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isLocalHost(std::string_view host) {
  auto bracket = host.find(']');
  auto end = bracket != std::string_view::npos ? bracket + 1 : host.find(':');
  std::string_view name = host.substr(0, end);
  if (name != "127.0.0.1" && name != "localhost" && name != "[::1]") return false;
  // After the name, nothing or a port.
  return end >= host.size() || (host[end] == ':' && isPort(host.substr(end + 1)));
}

// An origin is exactly scheme "://" host [":" port]: nothing may follow the
// host but a port, since parsers differ on where a host ends
// ("http://127.0.0.1.evil.example" is read by some as the loopback address
// with a path).
bool isLocalOrigin(std::string_view origin) {
  auto uri = boost::urls::parse_uri(origin);
  if (!uri) return false;
  if (uri->scheme() != "http" && uri->scheme() != "https") return false;
  if (uri->has_userinfo() || !uri->encoded_path().empty() || uri->has_query() || uri->has_fragment()) return false;
  if (uri->has_port() && !isPort(uri->port())) return false;
  auto host = uri->encoded_host();
  return host == "localhost" || host == "127.0.0.1";
}

}  // namespace

bool isLocalRequest(std::optional<std::string_view> host, std::optional<std::string_view> origin) {
  if (!host || host->empty() || !isLocalHost(*host)) return false;
  return !origin || origin->empty() || isLocalOrigin(*origin);
}

}  // namespace marrowgate
