#include "system/test_system.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>

extern char** environ;

namespace marrowgate::testing {

void setVariable(const char* name, const char* value) { ::setenv(name, value, 1); }

void unsetVariable(const char* name) { ::unsetenv(name); }

void setZone(const char* zone) {
  ::setenv("TZ", zone, 1);
  ::tzset();
}

void resetZone() {
  ::unsetenv("TZ");
  ::tzset();
}

bool daylightRulesCanBeSet() { return true; }

StartedProgram startProgram(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {};
  return {child, child};
}

int waitForProgram(StartedProgram program) {
  int status = 0;
  if (program.id <= 0 || ::waitpid(program.id, &status, 0) != program.id) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void endProcess(int id) { ::kill(id, SIGKILL); }

void stopThisProcess() { ::raise(SIGSTOP); }

int runProgramWithFiles(const std::vector<std::string>& arguments, const std::string& input, const std::string& output,
                        const std::string& error) {
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::posix_spawn_file_actions_addopen(&actions, 2, error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  int code = -1;
  if (::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    ::waitpid(child, &status, 0);
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  ::posix_spawn_file_actions_destroy(&actions);
  return code;
}

int anotherRunningProcessId() { return static_cast<int>(::getppid()); }

int endedProcessId() {
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  return gone;
}

std::string makeTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "marrowgate-test-XXXXXX").string();
  return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

}  // namespace marrowgate::testing
