// The shared log: one appended line per entry, from every process.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/base/clock.h"

namespace marrowgate {

enum class LogLevel { info, warn, fault };

class Log {
 public:
  using Echo = std::function<void(std::string_view line)>;

  // Makes the log of this process: picks the run id and rotates a file
  // larger than 1 MiB to its ".old" name.
  explicit Log(std::string path, Echo echo = {}, Clock clock = &DateTime::now);

  void info(std::string_view topic, std::string_view message) const;
  void warn(std::string_view topic, std::string_view message) const;
  void fault(std::string_view topic, std::string_view message) const;
  void write(LogLevel level, std::string_view topic, std::string_view message) const;

  const std::string& run() const { return run_; }
  const std::string& path() const { return path_; }

  // compactDate, "-", hour and minute, "-", three random characters.
  static std::string runId(const DateTime& now);
  // The line of one entry, without a line end.
  std::string lineOf(const DateTime& time, LogLevel level, std::string_view topic, std::string_view message) const;

  static constexpr std::uintmax_t kRotateAbove = 1048576;

 private:
  std::string path_;
  Echo echo_;
  Clock clock_;
  std::string run_;
};

}  // namespace marrowgate
