// Runs a real program and collects what it printed and its exit code.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "temp_folder.h"

// Starts a program with posix_spawn, its standard streams redirected, waits for it to end and
// gathers the result in a ProcessOutcome. Output goes to files in a temporary folder instead of
// pipes, so a child that prints a lot cannot block on a full pipe while the parent sits in
// waitpid.
extern char** environ;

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

// Runs program with the arguments, standard input from stdinPath.
inline ProcessOutcome runProcess(const std::string& program, const std::vector<std::string>& arguments,
                                 const std::string& stdinPath = "/dev/null") {
  TempFolder folder;
  std::string outPath = folder / "out", errPath = folder / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ProcessOutcome outcome;
  pid_t child = 0;
  // posix_spawn does not search PATH, so program has to be a path.
  if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(child, &status, 0);
    // Death by a signal is told as shells tell it: SIGKILL, 9, becomes 137.
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  outcome.out = slurp(outPath);
  outcome.err = slurp(errPath);
  return outcome;
}

}  // namespace marrowgate::testing
