// orrin_quiet and orrin_quietw: one command run through the quiet runner,
// its output copied line by line.

#include <fmt/format.h>
#include <CLI/App.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>

#include "cli/common/arguments.h"
#include "cli/entry_routines.h"
#include "core/base/time_format.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/process.h"
#include "quiet/quiet_runner.h"
#include "util/line_write.h"
#include "util/text.h"

namespace marrowgate::cli {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kUsageLine = "Usage: orrin_quiet [options] -- COMMAND [ARGUMENT ...]";

// Writes the exit code whole, so a reader never sees half of it. Errors are
// ignored.
void writeExitFile(const std::optional<std::string>& file, std::uint32_t code) {
  if (file) platform::writeFileAtomically(*file, fmt::format("{}\n", code));
}

struct QuietCall {
  std::optional<std::string> log, exitFile, cwd, timeout;
  bool watch = false;
  std::vector<std::string> command;
};

asio::awaitable<int> runCall(const QuietCall& call, std::optional<std::chrono::milliseconds> timeout,
                             platform::AppendingFile& log, Console& console) {
  // A line without an end grows one buffer as long as the output.
  platform::returnLargeBlocksAtOnce();
  auto stop = std::make_shared<QuietStop>();
  int signalled = 0;
  asio::signal_set signals(co_await asio::this_coro::executor);
  for (int number : platform::stopSignals()) signals.add(number);
  signals.async_wait([&signalled, stop](boost::system::error_code error, int number) {
    if (error) return;
    signalled = number;
    stop->request();
  });

  // Standard output may be a pipe that nobody reads: a line waits for it only
  // until the run's deadline or a stop signal, and after that lines go to the
  // log alone, so that the run still ends on time.
  auto until = timeout ? std::chrono::steady_clock::now() + *timeout + std::chrono::milliseconds(100)
                       : std::chrono::steady_clock::time_point::max();
  GuardedSink out([until](std::string_view bytes) { return platform::writeToStreamBefore(1, bytes, until); });
  auto onLine = [&](std::string_view line) {
    out.writeln(line);
    if (log.isOpen()) util::writeLine(line, [&](std::string_view bytes) { return !log.append(bytes); });
  };
  QuietOptions options{.timeout = timeout, .watch = call.watch, .workingFolder = call.cwd, .stop = stop};
  Result<QuietRun> run = co_await runQuiet(call.command, onLine, options);
  signals.cancel();
  if (!run) {
    std::string line = fmt::format("orrin_quiet: {}", run.failure().message);
    console.err->writeln(line);
    if (log.isOpen()) log.append(line + "\n");
    co_return 2;
  }
  if (run->appeared) {
    console.out->writeln(
        fmt::format("orrin_quiet: {} console or terminal window(s) appeared during the run", run->appeared->size()));
    for (const AppearedWindow& appeared : *run->appeared) {
      std::string clock = formatIsoLocal(appeared.firstSeen).substr(11, 8);
      console.out->writeln(fmt::format("  {}  {}  \"{}\"", clock, appeared.window.className,
                                       util::firstCharacters(appeared.window.title, 60)));
    }
  }
  if (run->stopped && signalled != 0) co_return 128 + signalled;
  co_return static_cast<int>(run->exitCode);
}

}  // namespace

asio::awaitable<int> runOrrinQuiet(std::vector<std::string> arguments, Console& console) {
  QuietCall call;
  auto split = std::find(arguments.begin(), arguments.end(), "--");
  if (split != arguments.end()) call.command.assign(split + 1, arguments.end());
  std::vector<std::string> options(arguments.begin(), split);

  CLI::App parser("", "orrin_quiet");
  setUsageLine(parser, std::string(kUsageLine));
  // Words before "--" are caught here, to answer them with the usage alone.
  std::vector<std::string> strayWords;
  parser.add_option("words", strayWords)->group("");
  parser.add_option("--log", call.log, "Append the tree's output here too.")->option_text("FILE");
  parser.add_option("--exit-file", call.exitFile, "Write the exit code here once the tree ends.")->option_text("FILE");
  parser.add_option("--cwd", call.cwd, "The command's working folder.")->option_text("DIR");
  parser.add_option("--timeout", call.timeout, "End the whole tree after this long (exit 124).")
      ->option_text("SECONDS");
  parser.add_flag("--watch", call.watch, "Report the console and terminal windows that appear.")
      ->disable_flag_override();
  if (auto end = parseProgramArguments(parser, options, console)) co_return *end;
  if (call.command.empty() || !strayWords.empty()) {
    console.err->writeln(parser.help());
    co_return 2;
  }
  std::optional<std::chrono::milliseconds> timeout;
  if (call.timeout) {
    timeout = secondsFromArgument(*call.timeout);
    if (!timeout || timeout->count() <= 0) {
      console.err->writeln("--timeout is a number of seconds above zero.\n\n" + parser.help());
      co_return 2;
    }
  }

  platform::AppendingFile log;
  if (call.log) {
    if (std::error_code error = log.open(*call.log)) {
      console.err->writeln(fmt::format("orrin_quiet: Could not open the log {}: {}", *call.log, error.message()));
      writeExitFile(call.exitFile, 2);
      co_return 2;
    }
  }
  int code = 2;
  try {
    code = co_await runCall(call, timeout, log, console);
  } catch (...) {
    log.close();
    writeExitFile(call.exitFile, 2);
    throw;
  }
  log.close();
  writeExitFile(call.exitFile, static_cast<std::uint32_t>(code));
  co_return code;
}

}  // namespace marrowgate::cli
