// Runs other programs without a window of their own, their whole process
// tree ending with the run, their output streamed line by line.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "platform/environment.h"
#include "quiet/console_window_watcher.h"

namespace marrowgate {

// The exit code of a run that its timeout ended.
inline constexpr std::uint32_t kTimedOutExitCode = 124;

struct QuietRun {
  std::uint32_t exitCode = 0;                             // 124 when timed out; 128 + n when signal n ended it
  std::optional<std::vector<AppearedWindow>> appeared{};  // only when watching
  bool stopped = false;                                   // ended early through QuietStop
};

// Lets the caller end a run before it finishes, for instance when the caller
// itself is asked to end. Ending it ends the whole tree.
class QuietStop {
 public:
  void request();
  bool requested() const { return requested_; }

 private:
  friend class QuietPump;
  bool requested_ = false;
  std::function<void()> wake_;
};

struct QuietOptions {
  // Replaces the caller's own environment when given.
  std::optional<platform::Environment> environment{};
  std::optional<std::chrono::milliseconds> timeout{};
  // Report the console and terminal windows that appear during the run.
  bool watch = false;
  std::optional<std::string> workingFolder{};
  std::shared_ptr<QuietStop> stop{};
  // Programs the run starts detached, in a session of their own (as an
  // installer starts the app it installed), outlive it; only the run's own
  // process group is ended with it.
  bool leaveDetached = false;
};

using LineCallback = std::function<void(std::string_view line)>;

// Runs the program (arguments[0], looked up on PATH) with standard input from
// the null device and standard output and error handed to onLine line by
// line. Finishes when the program has ended and nothing holds its output
// any more; afterwards no process of its tree is left. "MARROWGATE_QUIET" is
// "1" in the program's environment.
boost::asio::awaitable<Result<QuietRun>> runQuiet(std::vector<std::string> arguments, LineCallback onLine,
                                                  QuietOptions options = {});

// Starts a program that outlives the caller; yields its process id. Its
// output and errors are appended to the output file when one is given.
Result<int> startDetached(const std::vector<std::string>& arguments,
                          const std::optional<std::string>& workingFolder = std::nullopt,
                          const std::optional<std::string>& outputFile = std::nullopt);

// A run of the program build as success only when it exited with 0.
Result<Done> succeeded(const Result<QuietRun>& run);

}  // namespace marrowgate
