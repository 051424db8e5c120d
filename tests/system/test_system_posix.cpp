/*
 * Gives the tests their hold on the system through POSIX calls. A started program is known by its
 * process id, which fills both fields of StartedProgram, and its exit status can be collected
 * once: waitForProgram and runProgramWithFiles collect it, programEndsWithin only looks. Children
 * get this process's environment as it stands at the start, so variables set here reach programs
 * started later.
 */
#include "system/test_system.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>

// POSIX leaves this declaration to the program that uses it.
extern char** environ;

namespace marrowgate::testing {

void setVariable(const char* name, const char* value) { ::setenv(name, value, 1); }

void unsetVariable(const char* name) { ::unsetenv(name); }

// tzset makes the C library read TZ again; without it local times could go on in the old zone.
void setZone(const char* zone) {
  ::setenv("TZ", zone, 1);
  ::tzset();
}

void resetZone() {
  ::unsetenv("TZ");
  ::tzset();
}

bool daylightRulesCanBeSet() { return true; }

bool posixSystem() { return true; }

std::string rootPath(std::string_view relative) { return "/" + std::string(relative); }

bool makeNamedPipe(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

StartedProgram startProgram(const std::vector<std::string>& arguments) {
  // The pointers borrow from the arguments, which outlive the call, and the list must end in a
  // null. The first argument has to be a path, as posix_spawn does not search PATH.
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {};
  return {child, child};
}

int waitForProgram(StartedProgram program) {
  int status = 0;
  // A failed start has the id -1, which waitpid would take as "any child", so it is turned away
  // first.
  if (program.id <= 0 || ::waitpid(program.id, &status, 0) != program.id) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void endProcess(int id) { ::kill(id, SIGKILL); }

void stopThisProcess() { ::raise(SIGSTOP); }

StartedProgram startProgramWithFiles(const std::vector<std::string>& arguments, const std::string& input,
                                     const std::string& output, const std::string& error) {
  // These actions are carried out in the child, so this process's own streams stay as they are.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::posix_spawn_file_actions_addopen(&actions, 2, error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  const bool started = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  ::posix_spawn_file_actions_destroy(&actions);
  if (!started) return {};
  return {child, child};
}

bool programEndsWithin(StartedProgram program, std::chrono::milliseconds time) {
  const auto deadline = std::chrono::steady_clock::now() + time;
  for (;;) {
    // Zeroed because waitid also returns 0 when the child still runs; si_pid then stays 0 and
    // tells the two apart.
    siginfo_t info{};
    // Looked at without collecting it, so that waitForProgram still can.
    if (::waitid(P_PID, static_cast<id_t>(program.id), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
    if (info.si_pid == program.id) return true;
    // Tested after the look, so even a time of zero gets one look.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::usleep(10000);
  }
}

int runProgramWithFiles(const std::vector<std::string>& arguments, const std::string& input, const std::string& output,
                        const std::string& error) {
  StartedProgram started = startProgramWithFiles(arguments, input, output, error);
  int status = 0;
  // Waits by itself because waitForProgram gives -1 for any signal; here SIGKILL, number 9, gives
  // 137.
  if (started.id <= 0 || ::waitpid(started.id, &status, 0) != started.id) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int anotherRunningProcessId() { return static_cast<int>(::getppid()); }

int endedProcessId() {
  pid_t gone = ::fork();
  // _exit skips the exit handlers and buffered output copied from the parent. The wait that
  // follows removes the zombie, which would still count as a process.
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  return gone;
}

std::string makeTempFolder() {
  // mkdtemp writes the chosen name over the six X's in place, so the pattern itself becomes the
  // result.
  std::string pattern = (std::filesystem::temp_directory_path() / "marrowgate-test-XXXXXX").string();
  return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

}  // namespace marrowgate::testing
