#include "board_server/app_connect.h"

#include <chrono>
#include <utility>

#include "platform/paths.h"
#include "platform/process.h"
#include "quiet/quiet_runner.h"

namespace marrowgate::board_server {

namespace {

// Claude Code's command line is given a minute a run, and connect runs it a
// few times.
constexpr std::chrono::minutes kConnectLimit{3};

}  // namespace

boost::asio::awaitable<Result<ConnectReport>> connectFromApp(std::string programs, platform::Environment environment) {
  ConnectReport report;
  std::vector<std::string> command{platform::joinPath(programs, platform::programFileName("orrin")), "connect",
                                   "--yes"};
  QuietOptions options{.environment = std::move(environment), .timeout = kConnectLimit};
  LineCallback collect = [&report](std::string_view line) { report.lines.emplace_back(line); };
  auto running = runQuiet(std::move(command), collect, std::move(options));
  Result<QuietRun> run = co_await std::move(running);
  if (!run) co_return run.failure();
  report.exitCode = run->exitCode;
  co_return report;
}

}  // namespace marrowgate::board_server
