// Cuts a stream of bytes into lines of UTF-8 text.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace marrowgate::util {

class LineSplitter {
 public:
  using OnLine = std::function<void(std::string_view line)>;

  explicit LineSplitter(OnLine onLine) : onLine_(std::move(onLine)) {}

  // Passes every line ended by a line feed in the bytes so far, without the
  // line feed and one carriage return before it; the rest waits for more.
  void append(std::string_view bytes);
  // Passes what is left, when anything is, as a last line as it stands.
  void flush();

 private:
  void pass(std::string_view line);

  OnLine onLine_;
  std::string buffer_;
  std::size_t consumed_ = 0;  // bytes of buffer_ already passed on
};

}  // namespace marrowgate::util
