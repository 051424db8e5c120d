// A certificate authority made for one test, and the site certificates it
// issues.
#pragma once

#include <memory>
#include <string>

namespace marrowgate::testing {

struct PemPair {
  std::string certificate;
  std::string key;
};

class TestAuthority {
 public:
  explicit TestAuthority(const std::string& name = "Marrowgate Test Authority");
  ~TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  std::string certificatePem() const;

  // A site certificate for the host name, valid from notBefore to notAfter
  // seconds from now, and its key.
  PemPair issue(const std::string& hostName, long notBefore = -60, long notAfter = 86400) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace marrowgate::testing
