// One file downloaded over HTTPS through the system's TLS: the site's
// certificate must chain to an authority the trust holds and must name the
// address's host.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

namespace marrowgate::platform {

// The certificate authorities a download trusts.
class HttpsTrust {
 public:
  // The system's own authorities.
  static HttpsTrust systemAuthorities();
  // Only the authority of the PEM certificate given (a site of the tests);
  // nothing where the system cannot trust an authority of a program's own.
  static std::optional<HttpsTrust> onlyAuthority(std::string_view certificatePem);

  struct State;
  explicit HttpsTrust(std::shared_ptr<State> state) : state_(std::move(state)) {}
  State& state() const { return *state_; }

 private:
  std::shared_ptr<State> state_;
};

struct HttpsAnswer {
  std::optional<std::string> body;  // the body of an answer 200
  std::string reason;               // why there is none, in words for the user
};

// A GET of the https address, its host and port and path taken from it by
// the caller: the body of a whole answer 200 of at most maxBytes within the
// time limit. Redirects are not followed.
boost::asio::awaitable<HttpsAnswer> getOverHttps(const HttpsTrust& trust, std::string host, std::string port,
                                                 std::string target, std::size_t maxBytes,
                                                 std::chrono::seconds timeLimit, std::string userAgent);

}  // namespace marrowgate::platform
