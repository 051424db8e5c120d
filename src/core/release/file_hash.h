// SHA-256 digests of files and texts, as lowercase hexadecimal.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace marrowgate {

// The SHA-256 of the file's bytes, read in pieces, as 64 lowercase
// hexadecimal digits; an io failure "Could not read {path}: {message}.".
Result<std::string> sha256OfFile(const std::string& path);

std::string sha256Hex(std::string_view bytes);

// A SHA-256 digest fed in pieces.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void add(std::string_view piece);
  // The digest of everything added, as 64 lowercase hexadecimal digits.
  std::string hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace marrowgate
