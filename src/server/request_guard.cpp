#include "server/request_guard.h"

#include <algorithm>
#include <charconv>

#include <boost/url/parse.hpp>

#include "util/text.h"

namespace marrowgate {

namespace {

bool isPort(std::string_view text) {
  return !text.empty() && text.size() <= 5 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool namesThisMachine(std::optional<std::string_view> host) {
  if (!host || host->empty()) return false;
  auto bracket = host->find(']');
  auto end = bracket != std::string_view::npos ? bracket + 1 : host->find(':');
  std::string_view name = host->substr(0, end);
  if (name != "127.0.0.1" && name != "localhost" && name != "[::1]") return false;
  // After the name, nothing or a port.
  return end >= host->size() || ((*host)[end] == ':' && isPort(host->substr(end + 1)));
}

// An origin is exactly scheme "://" host [":" port]: nothing may follow the
// host but a port, since parsers differ on where a host ends
// ("http://127.0.0.1.evil.example" is read by some as the loopback address
// with a path).
bool isOwnOrigin(std::optional<std::string_view> origin, unsigned short serverPort) {
  if (!origin || origin->empty()) return true;
  auto uri = boost::urls::parse_uri(*origin);
  if (!uri || uri->scheme() != "http") return false;
  if (uri->has_userinfo() || !uri->encoded_path().empty() || uri->has_query() || uri->has_fragment()) return false;
  auto host = uri->encoded_host();
  if (host != "localhost" && host != "127.0.0.1") return false;
  unsigned port = 80;
  if (uri->has_port()) {
    std::string_view text = uri->port();
    if (!isPort(text)) return false;
    std::from_chars(text.data(), text.data() + text.size(), port);
  }
  return serverPort != 0 && port == serverPort;
}

bool isLocalRequest(const HttpRequest& request) {
  if (!namesThisMachine(request.host) || !isOwnOrigin(request.origin, request.serverPort)) return false;
  // Browsers tell whose page asks, even where they send no Origin (a GET of
  // an image, a link followed): only the app's own pages and the address bar.
  return !request.fetchSite || *request.fetchSite == "same-origin" || *request.fetchSite == "none";
}

bool isJsonOrNoBody(const HttpRequest& request) {
  return (request.body.empty() && !request.bodyTooLarge) || declaresJson(request);
}

bool declaresJson(const HttpRequest& request) {
  if (!request.contentType) return false;
  std::string type = util::asciiLower(util::trim(request.contentType->substr(0, request.contentType->find(';'))));
  return type == "application/json";
}

}  // namespace marrowgate
