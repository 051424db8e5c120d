#include "quiet/quiet_runner.h"

#include <fmt/format.h>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <filesystem>

#include "platform/child_process.h"
#include "platform/child_watch.h"
#include "platform/process.h"
#include "util/file_path.h"
#include "util/line_splitter.h"

namespace marrowgate {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kReadBuffer = 65536;
// How often to look when the system gives no sign: for new console windows
// while watching, and for the process's end where it has no descriptor.
constexpr std::chrono::milliseconds kLookEvery{20};

std::string startFailure(std::string_view program, int code) {
  if (code == 0) return fmt::format("Could not start {}.", program);
  return fmt::format("Could not start {} ({}).", program, platform::systemErrorText(code));
}

enum class PumpEnd { finished, timedOut, stopped };

}  // namespace

void QuietStop::request() {
  requested_ = true;
  if (wake_) wake_();
}

// Moves the output of one quiet child to the line splitter until the child
// has ended and its pipe is closed, the deadline passes or a stop is asked.
class QuietPump {
 public:
  QuietPump(asio::any_io_executor executor, platform::QuietChild& child, util::LineSplitter& splitter,
            const QuietOptions& options, ConsoleWindowWatcher* watcher)
      : child_(child),
        splitter_(splitter),
        options_(options),
        watcher_(watcher),
        timer_(std::make_shared<asio::steady_timer>(executor)),
        watch_(executor, child) {
    if (options_.stop) {
      options_.stop->wake_ = [timer = timer_] { timer->cancel(); };
    }
  }

  ~QuietPump() {
    if (options_.stop) options_.stop->wake_ = nullptr;
  }

  asio::awaitable<PumpEnd> run() {
    std::optional<Clock::time_point> deadline;
    if (options_.timeout) deadline = Clock::now() + *options_.timeout;
    std::vector<char> buffer(kReadBuffer);
    while (true) {
      std::size_t got = watch_.readOutput(buffer);
      if (got > 0) splitter_.append(std::string_view(buffer.data(), got));
      if (watcher_ != nullptr) watcher_->look();
      if (!watch_.outputOpen() && child_.ended()) co_return PumpEnd::finished;
      if (deadline && Clock::now() >= *deadline) co_return PumpEnd::timedOut;
      if (options_.stop && options_.stop->requested()) co_return PumpEnd::stopped;
      if (got > 0) {
        // Gives way to the rest of the loop (a stop signal, a server) after
        // every round, also while output keeps coming.
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        continue;
      }
      co_await waitForSign(deadline);
    }
  }

 private:
  // Sleeps until output waits, the process ends, the deadline or a stop.
  asio::awaitable<void> waitForSign(std::optional<Clock::time_point> deadline) {
    // The child may have ended since the last look, with nothing left to
    // wait for.
    if (!watch_.outputOpen() && child_.ended()) co_return;
    auto wake = [timer = timer_] { timer->cancel(); };
    watch_.onOutput(wake);
    if (watch_.tellsEnd() && !child_.ended()) watch_.onEnd(wake);
    Clock::time_point until = deadline.value_or(Clock::time_point::max());
    if (watcher_ != nullptr || !watch_.tellsEnd()) until = std::min(until, Clock::now() + kLookEvery);
    timer_->expires_at(until);
    boost::system::error_code ignored;
    co_await timer_->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }

  platform::QuietChild& child_;
  util::LineSplitter& splitter_;
  const QuietOptions& options_;
  ConsoleWindowWatcher* watcher_;
  // Shared with the signs that wake it, which may come after the pump is gone.
  std::shared_ptr<asio::steady_timer> timer_;
  platform::ChildWatch watch_;
};

asio::awaitable<Result<QuietRun>> runQuiet(std::vector<std::string> arguments, LineCallback onLine,
                                           QuietOptions options) {
  if (arguments.empty()) co_return Failure::invalid("No command to run.");
  if (options.workingFolder) {
    std::error_code error;
    if (!std::filesystem::is_directory(util::pathOf(*options.workingFolder), error)) {
      co_return Failure::invalid(fmt::format("The working folder is not there: {}", *options.workingFolder));
    }
  }
  platform::Environment environment = options.environment.value_or(platform::processEnvironment());
  environment["MARROWGATE_QUIET"] = "1";

  // The watch starts before the program, so its own windows count as new.
  std::optional<ConsoleWindowWatcher> watcher;
  if (options.watch) watcher.emplace();
  util::LineSplitter splitter(std::move(onLine));
  platform::QuietChild child;
  auto failed = child.start(arguments, environment, options.workingFolder, !options.leaveDetached);
  if (failed && failed->pipe) {
    co_return Failure::io(fmt::format("Could not make the output pipe ({}).", platform::systemErrorText(failed->code)));
  }
  if (failed) co_return Failure::io(startFailure(arguments.front(), failed->code));

  auto executor = co_await asio::this_coro::executor;
  QuietPump pump(executor, child, splitter, options, watcher ? &*watcher : nullptr);
  PumpEnd end = PumpEnd::finished;
  std::exception_ptr fault;
  try {
    end = co_await pump.run();
  } catch (...) {
    fault = std::current_exception();
  }
  child.endTree();
  try {
    splitter.flush();
  } catch (...) {
    if (!fault) fault = std::current_exception();
  }
  if (fault) std::rethrow_exception(fault);

  QuietRun run;
  run.exitCode = end == PumpEnd::timedOut ? kTimedOutExitCode : child.exitCode();
  run.stopped = end == PumpEnd::stopped;
  if (watcher) {
    watcher->look();
    run.appeared = watcher->appeared();
  }
  co_return run;
}

Result<int> startDetached(const std::vector<std::string>& arguments, const std::optional<std::string>& workingFolder,
                          const std::optional<std::string>& outputFile) {
  if (arguments.empty()) return Failure::invalid("No command to run.");
  int pid = platform::startDetachedProcess(arguments, workingFolder, outputFile);
  if (pid <= 0) return Failure::io(startFailure(arguments.front(), -pid));
  return pid;
}

Result<Done> succeeded(const Result<QuietRun>& run) {
  const std::string what = platform::programFileName("orrin") + " did not build";
  if (!run) return Failure{run.failure().kind, what + ": " + run.failure().message};
  if (run->exitCode != 0) return Failure::io(fmt::format("{}: exit {}.", what, run->exitCode));
  return Done{};
}

}  // namespace marrowgate
