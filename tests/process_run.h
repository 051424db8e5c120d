// Runs a real program and collects what it printed and its exit code.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "system/test_system.h"
#include "temp_folder.h"

namespace marrowgate::testing {

struct ProcessOutcome {
  // Stays -1 when posix_spawn fails, a value that neither an exit nor a signal produces.
  int exitCode = -1;
  std::string out, err;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs program with the arguments, standard input from stdinPath (the null
// device when none).
inline ProcessOutcome runProcess(const std::string& program, const std::vector<std::string>& arguments,
                                 const std::string& stdinPath = "") {
  TempFolder folder;
  std::string outPath = folder / "out", errPath = folder / "err";
  std::vector<std::string> all{program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  ProcessOutcome outcome;
  outcome.exitCode = runProgramWithFiles(all, stdinPath, outPath, errPath);
  outcome.out = slurp(outPath);
  outcome.err = slurp(errPath);
  return outcome;
}

}  // namespace marrowgate::testing
