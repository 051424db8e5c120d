/*
 * Finds the claude program on PATH, runs it while collecting its output line by line, and reads
 * the person's answer from standard input. One environment serves the search, the run and the
 * choice of working folder, so the search and the program see the same variables.
 */
#include "claude/connect_host.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "platform/paths.h"
#include "platform/process.h"
#include "quiet/quiet_runner.h"
#include "util/file_path.h"
#include "util/text.h"

namespace marrowgate::claude {

namespace fs = std::filesystem;

std::optional<std::string> findClaudeOnPath(const platform::Environment& environment) {
  auto path = platform::nonEmptyVariable(environment, "PATH");
  // The second spelling is tried only when PATH is unset or empty.
  if (!path) path = platform::nonEmptyVariable(environment, "Path");
  if (!path) return std::nullopt;
  std::string_view rest = *path;
  while (!rest.empty()) {
    std::size_t cut = rest.find(platform::kSearchPathSeparator);
    std::string folder(util::trim(rest.substr(0, cut)));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    std::erase(folder, '"');
    // Relative entries are skipped, so the result does not depend on the folder orrin was started
    // in.
    if (folder.empty() || !util::pathOf(folder).is_absolute()) continue;
    for (const std::string& name : platform::commandFileNames("claude")) {
      std::string candidate = platform::joinPath(folder, name);
      // With an error code a folder that cannot be read does not throw; the search goes on to the
      // next name.
      std::error_code error;
      if (fs::is_regular_file(util::pathOf(candidate), error)) return candidate;
    }
  }
  return std::nullopt;
}

boost::asio::awaitable<Result<ClaudeRun>> SystemConnectHost::runClaude(std::string program,
                                                                       std::vector<std::string> arguments) {
  ClaudeRun run;
  std::vector<std::string> command{std::move(program)};
  command.insert(command.end(), arguments.begin(), arguments.end());
  QuietOptions options{.environment = environment_, .timeout = timeout_};
  if (auto user = platform::userFolder(environment_)) {
    std::error_code error;
    if (fs::is_directory(util::pathOf(*user), error)) options.workingFolder = *user;
  }
  // The callback writes into run, which lives in the coroutine's frame and so outlasts the
  // suspended wait below.
  LineCallback collect = [&](std::string_view line) { run.lines.emplace_back(line); };
  Result<QuietRun> quiet = co_await runQuiet(std::move(command), collect, options);
  // Only a run that yields no result is a failure; a nonzero exit code is passed on for the caller
  // to judge.
  if (!quiet) co_return quiet.failure();
  run.exitCode = quiet->exitCode;
  co_return run;
}

bool SystemConnectHost::canAsk() { return platform::standardInputIsTerminal(); }

std::optional<std::string> SystemConnectHost::readAnswer() {
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  return line;
}

}  // namespace marrowgate::claude
