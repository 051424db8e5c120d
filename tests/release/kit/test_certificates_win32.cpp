// Certificates made by the release lab (release_lab.h).
#include <string>

#include "release_lab.h"
#include "test_certificates.h"

namespace marrowgate::testing {

// The id names the authority when a certificate is asked for; the certificate is kept, so
// certificatePem() needs no request.
struct TestAuthority::State {
  std::string id;
  std::string certificate;
};

TestAuthority::TestAuthority(const std::string& name) : state_(std::make_unique<State>()) {
  auto made = lab::askJson("POST", "/authority", {{"name", name}});
  // After a failed request the value is null, and at() would throw on it. Both strings stay empty
  // instead.
  if (!made.is_object()) return;
  state_->id = std::string(made.at("id").as_string());
  state_->certificate = std::string(made.at("certificate").as_string());
}

TestAuthority::~TestAuthority() = default;

std::string TestAuthority::certificatePem() const { return state_->certificate; }

PemPair TestAuthority::issue(const std::string& hostName, long notBefore, long notAfter) const {
  // The offsets go as signed decimal text and stay relative to now: the default start is sent as
  // "-60".
  const std::string from = std::to_string(notBefore), to = std::to_string(notAfter);
  auto made = lab::askJson("POST", "/issue",
                           {{"authority", state_->id}, {"host", hostName}, {"notBefore", from}, {"notAfter", to}});
  // An empty pair is returned after a failure that askJson() has already recorded.
  if (!made.is_object()) return {};
  return {std::string(made.at("certificate").as_string()), std::string(made.at("key").as_string())};
}

}  // namespace marrowgate::testing
