// A release site on the loopback for one test: HTTPS with a certificate the
// test chooses, serving the files it is given. A file can be served cut
// short: its length announced, part of it sent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "test_certificates.h"

namespace marrowgate::testing {

class HttpsSite {
 public:
  struct File {
    std::string body;
    std::size_t sent = SIZE_MAX;  // bytes sent of the body; the rest is cut off
  };

  explicit HttpsSite(const PemPair& identity);
  ~HttpsSite();
  HttpsSite(const HttpsSite&) = delete;
  HttpsSite& operator=(const HttpsSite&) = delete;

  // The site's address, with no trailing "/".
  std::string site() const;

  void put(const std::string& path, File file);
  void remove(const std::string& path);
  // The paths asked for, in order.
  std::vector<std::string> asked() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace marrowgate::testing
