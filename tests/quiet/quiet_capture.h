// A quiet run of the tests: its result, its lines and how long it took.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "quiet/quiet_runner.h"
#include "run_loop.h"

namespace marrowgate::testing {

struct Captured {
  Result<QuietRun> run = Failure::io("not run");
  std::vector<std::string> lines;
  std::chrono::milliseconds took{0};
};

Captured runCaptured(std::vector<std::string> arguments, QuietOptions options = {}) {
  Captured captured;
  auto started = std::chrono::steady_clock::now();
  captured.run = runLoop(runQuiet(
      std::move(arguments), [&](std::string_view line) { captured.lines.emplace_back(line); }, std::move(options)));
  captured.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  return captured;
}

}  // namespace marrowgate::testing
