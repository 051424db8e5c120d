// Programs started by argument vector, never through a shell: a quiet child
// whose whole tree can be ended, a detached program that outlives its
// caller, and waiting for a process to end.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/environment.h"

namespace marrowgate::platform {

// A program started in a session and process group of its own, standard
// input from the null device and standard output and error on one pipe. It
// ends with its parent, and the process that started it collects the
// descendants that leave its group, so endTree finds them all. Going away
// ends the tree.
class QuietChild {
 public:
  QuietChild() = default;
  QuietChild(QuietChild&& other) noexcept;
  QuietChild& operator=(QuietChild&&) = delete;
  ~QuietChild();

  struct StartFailure {
    bool pipe;  // the output pipe could not be made, rather than the program started
    int code;   // the system's error code
  };

  // Starts the program (the first argument, looked up on PATH when it has no
  // "/") with exactly the environment given. Without the sweep, the
  // descendants that leave the group (a program it starts detached) are not
  // collected, and outlive the tree.
  std::optional<StartFailure> start(const std::vector<std::string>& arguments, const Environment& environment,
                                    const std::optional<std::string>& workingFolder, bool sweep = true);

  int pid() const { return pid_; }
  // Hand the descriptors over to the caller (a ChildWatch), who closes them
  // from then on: the read end of the output pipe, not blocking; and one
  // that turns readable when the process ends, or -1 where the system has
  // none (then look with ended() now and then).
  int releaseOutput() { return std::exchange(output_, -1); }
  int releaseExitSignal() { return std::exchange(exitSignal_, -1); }

  // Whether the process has ended, collecting its exit status when it has.
  bool ended();
  // The exit code, or 128 plus the signal that ended it.
  std::uint32_t exitCode() const { return exitCode_; }

  // Ends the process group and, with the sweep, every remaining descendant,
  // then collects them: nothing of the tree is left afterwards.
  void endTree();

 private:
  int pid_ = -1;
  int output_ = -1;
  int exitSignal_ = -1;
  bool collected_ = false;
  bool sweep_ = true;
  std::set<int> childrenBefore_;  // this process's children when it started
  std::uint32_t exitCode_ = 0;
  // The system's handles of the process and of the object that holds its
  // whole tree, where the system has them (Windows: a job).
  std::intptr_t process_ = 0;
  std::intptr_t tree_ = 0;
};

// Starts the program fully detached: a new session, no inherited
// descriptors, standard streams on the null device (output and errors
// appended to the output file instead, when one is given), not waited for,
// and still running after the caller ends. Yields its process id, or the
// negated system error code.
int startDetachedProcess(const std::vector<std::string>& arguments, const std::optional<std::string>& workingFolder,
                         const std::optional<std::string>& outputFile = std::nullopt);

// The program's file as the system would find it on the PATH of the
// environment (a name with a "/" is taken as it is), or nothing.
std::optional<std::string> findProgramOnPath(const std::string& name, const Environment& environment);

// True when the process has ended within the timeout; a process that does
// not exist counts as ended. A timeout of zero looks once.
bool waitForExit(int pid, std::chrono::milliseconds timeout);

// The system's description of an error code.
std::string systemErrorText(int code);

}  // namespace marrowgate::platform
