// The site is the release lab's (release_lab.h), on the Linux side: the
// system has no TLS server for a test program to run.
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include "https_site.h"
#include "release_lab.h"

namespace marrowgate::testing {

// The port is the lab's answer to the request that opened the site; it also names the site in the
// later requests.
struct HttpsSite::State {
  std::string port;
};

HttpsSite::HttpsSite(const PemPair& identity) : state_(std::make_unique<State>()) {
  boost::json::object pair{{"certificate", identity.certificate}, {"key", identity.key}};
  state_->port = lab::ask("POST", "/site", {}, boost::json::serialize(pair));
}

HttpsSite::~HttpsSite() {
  // The port is empty when the lab could not be reached, and then there is no site to close.
  if (!state_->port.empty()) lab::ask("DELETE", "/site/" + state_->port);
}

std::string HttpsSite::site() const { return "https://localhost:" + state_->port; }

void HttpsSite::put(const std::string& path, File file) {
  // The whole body is sent to the lab in both cases; "sent" goes along only for a cut. With 10
  // bytes, sent = 4 gives "4" and SIZE_MAX gives no parameter. A cut at 0 gives "0", which is not
  // empty and so still counts as a cut.
  const std::string sent = file.sent < file.body.size() ? std::to_string(file.sent) : "";
  if (sent.empty()) {
    lab::ask("PUT", "/site/" + state_->port + "/file", {{"path", path}}, file.body);
  } else {
    lab::ask("PUT", "/site/" + state_->port + "/file", {{"path", path}, {"sent", sent}}, file.body);
  }
}

void HttpsSite::remove(const std::string& path) {
  lab::ask("DELETE", "/site/" + state_->port + "/file", {{"path", path}});
}

std::vector<std::string> HttpsSite::asked() const {
  std::vector<std::string> paths;
  auto list = lab::askJson("GET", "/site/" + state_->port + "/asked");
  // A failed request gives a null value, which becomes an empty list here.
  if (!list.is_array()) return paths;
  for (const auto& path : list.as_array()) paths.emplace_back(path.as_string());
  return paths;
}

}  // namespace marrowgate::testing
