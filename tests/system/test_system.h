// What the tests need of the operating system beyond the product's own
// platform layer: the process's variables and time zone, and fresh folders.
#pragma once

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marrowgate::testing {

void setVariable(const char* name, const char* value);
void unsetVariable(const char* name);

// Variables set for as long as this lives, and then as they were before.
class ScopedVariables {
 public:
  explicit ScopedVariables(const std::vector<std::pair<std::string, std::string>>& variables) {
    for (const auto& [name, value] : variables) {
      const char* before = std::getenv(name.c_str());
      before_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
      setVariable(name.c_str(), value.c_str());
    }
  }
  ~ScopedVariables() {
    for (const auto& [name, value] : before_) {
      if (value) {
        setVariable(name.c_str(), value->c_str());
      } else {
        unsetVariable(name.c_str());
      }
    }
  }
  ScopedVariables(const ScopedVariables&) = delete;
  ScopedVariables& operator=(const ScopedVariables&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> before_;
};

// Sets the local time zone from a POSIX TZ text, and back to the process's
// own with nothing.
void setZone(const char* zone);
void resetZone();
// Whether a zone set so keeps its daylight time's rules.
bool daylightRulesCanBeSet();

// Whether the system is a POSIX one: files with the rights of owner, group
// and others, symbolic links that anyone may make, named pipes, any byte
// but "/" in a file's name (a trailing dot included), and a program's
// arguments as bytes, whatever their encoding.
bool posixSystem();
// The absolute path of the relative one from the root of the system's
// first drive ("/" here, "C:/" on Windows).
std::string rootPath(std::string_view relative);
// Makes a named pipe (a FIFO) at the path; false where there are none.
bool makeNamedPipe(const std::string& path);

// A program started with the arguments (the first its path), with this
// process's environment and standard streams; waitForProgram yields its
// exit code, or -1 when it did not end by exiting.
struct StartedProgram {
  long long handle = -1;
  int id = -1;
};
StartedProgram startProgram(const std::vector<std::string>& arguments);
int waitForProgram(StartedProgram program);

// Ends the process at once, without asking.
void endProcess(int id);

// Stops this process where it stands, until another resumes or ends it.
void stopThisProcess();

// The program started as runProgramWithFiles starts it, not waited for;
// whether it ends within the time (waitForProgram then yields its code).
StartedProgram startProgramWithFiles(const std::vector<std::string>& arguments, const std::string& input,
                                     const std::string& output, const std::string& error);
bool programEndsWithin(StartedProgram program, std::chrono::milliseconds time);

// Runs the program (the first argument its path) to its end, standard
// input from the file named (the null device when none) and standard output
// and error written to the two files: its exit code, 128 plus the signal
// that ended it, or -1 when it did not start.
int runProgramWithFiles(const std::vector<std::string>& arguments, const std::string& input, const std::string& output,
                        const std::string& error);

// The id of a process that runs and is not this one, and of one that ended.
int anotherRunningProcessId();
int endedProcessId();

// A new empty folder under the system's folder of temporaries, for this
// test alone; the empty text when none could be made.
std::string makeTempFolder();

}  // namespace marrowgate::testing
