// The standard streams, environment, clock and input that every program
// is handed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "platform/environment.h"

namespace marrowgate::cli {

// An output stream that never reports a failure: the first failed write
// turns it broken, and a broken sink drops every later write silently.
class GuardedSink {
 public:
  // Writes the bytes; false when the stream failed.
  using Writer = std::function<bool(std::string_view bytes)>;

  explicit GuardedSink(Writer writer) : writer_(std::move(writer)) {}

  void write(std::string_view text);
  void writeln(std::string_view text = {});
  bool broken() const { return broken_; }

 private:
  Writer writer_;
  bool broken_ = false;
};

struct Console {
  std::shared_ptr<GuardedSink> out;
  std::shared_ptr<GuardedSink> err;
  platform::Environment environment;
  Clock clock;
  // The whole standard input with each line ended by "\n", or nothing when
  // it is a terminal or cannot be read.
  std::function<std::optional<std::string>()> readInput;
  std::function<void()> flushStreams;

  // The console of the running process.
  static Console system();

  void flush() const {
    if (flushStreams) flushStreams();
  }
};

// Splits input into lines at "\n" or "\r\n" and ends each with "\n".
std::string normalizeInputLines(std::string_view input);

}  // namespace marrowgate::cli
