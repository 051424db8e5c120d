#include "platform/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>
#include <thread>

namespace marrowgate::platform {

namespace {

// The processes a sweep of this process's descendants must leave alone:
// the quiet children of other runs, and detached programs.
std::set<int>& sparedProcesses() {
  static std::set<int> spared;
  return spared;
}
int activeQuietChildren = 0;

int openPidDescriptor(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

void closeDescriptor(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Orphaned descendants of a quiet child come to this process instead of the
// system's first process while a quiet child runs, so they can be found.
void collectOrphans(bool on) { ::prctl(PR_SET_CHILD_SUBREAPER, on ? 1 : 0, 0, 0, 0); }

struct ArgumentVector {
  std::vector<std::string> texts;
  std::vector<char*> pointers;

  explicit ArgumentVector(std::vector<std::string> all) : texts(std::move(all)) {
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
  }
  char* const* get() { return pointers.data(); }
};

ArgumentVector environmentVector(const Environment& environment) {
  std::vector<std::string> entries;
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  return ArgumentVector(std::move(entries));
}

// In a new child, between fork and exec: only calls that are safe there.
void resetSignals() {
  for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// What a quiet child needs between its start and the program's: all of it
// prepared before, since the child shares this process's memory then.
struct QuietStart {
  const char* program;
  char* const* argv;
  char* const* envp;
  const char* folder;
  int nullInput;
  int output;
  int error;  // set by the child when the program could not be run
};

// The child's side, on a stack of its own while this process waits: only
// system calls, and nothing written but QuietStart::error.
[[gnu::no_sanitize_address]] int quietChildMain(void* data) {
  auto* setup = static_cast<QuietStart*>(data);
  ::setsid();
  ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) ::syscall(SYS_rt_sigaction, signal, &byDefault, nullptr, NSIG / 8);
  if (setup->nullInput >= 0)
    ::dup2(setup->nullInput, 0);
  else
    ::close(0);
  ::dup2(setup->output, 1);
  ::dup2(setup->output, 2);
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  sigset_t none;
  sigemptyset(&none);
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, NSIG / 8);
  if (setup->folder == nullptr || ::chdir(setup->folder) == 0) ::execve(setup->program, setup->argv, setup->envp);
  setup->error = errno;
  ::_exit(127);
}

// Starts the child the way posix_spawn does: it shares this process's
// memory and this process waits until it has started the program or given
// up, so nothing of this process is copied. Signals stay blocked meanwhile,
// so no handler of this process runs in the child.
int startSharingMemory(QuietStart& setup) {
  constexpr std::size_t kStack = std::size_t{256} * 1024;
  void* stack = ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return -1;
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  int pid = ::clone(&quietChildMain, static_cast<char*>(stack) + kStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
  int error = errno;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::munmap(stack, kStack);
  errno = error;
  return pid;
}

bool isRunnableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Finds the program as execvp would, on the PATH of the child's own
// environment: 0 and its path, or the error of the last candidate.
int findProgram(const std::string& name, const std::string& path, std::string& found) {
  if (name.empty()) return ENOENT;
  if (name.find('/') != std::string::npos) {
    found = name;
    return 0;
  }
  int error = ENOENT;
  std::string_view folders = path.empty() ? std::string_view("/bin:/usr/bin") : std::string_view(path);
  while (true) {
    std::size_t cut = folders.find(':');
    std::string_view folder = folders.substr(0, cut);
    std::string candidate = (folder.empty() ? std::string(".") : std::string(folder)) + "/" + name;
    if (isRunnableFile(candidate)) {
      found = candidate;
      return 0;
    }
    if (::access(candidate.c_str(), F_OK) == 0) error = EACCES;
    if (cut == std::string_view::npos) return error;
    folders.remove_prefix(cut + 1);
  }
}

// The ids in a /proc file such as a task's "children" list.
void readIds(const char* path, std::vector<int>& ids) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::string text;
  char chunk[4096];
  ssize_t got = 0;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(got));
  ::close(fd);
  const char* at = text.c_str();
  char* end = nullptr;
  for (long id = std::strtol(at, &end, 10); end != at; id = std::strtol(at, &end, 10)) {
    if (id > 0) ids.push_back(static_cast<int>(id));
    at = end;
  }
}

// The live children of a process: the "children" lists of each of its
// threads.
std::vector<int> childrenOf(int pid) {
  std::vector<int> children;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/task", pid);
  DIR* tasks = ::opendir(path);
  if (tasks == nullptr) return children;
  while (dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    char file[320];
    std::snprintf(file, sizeof file, "/proc/%d/task/%s/children", pid, entry->d_name);
    readIds(file, children);
  }
  ::closedir(tasks);
  return children;
}

// This process's children that it did not have before the run and that
// belong to no other run, and all of their descendants.
std::vector<int> strayDescendants(const std::set<int>& childrenBefore) {
  std::vector<int> found;
  for (int child : childrenOf(::getpid())) {
    if (!childrenBefore.contains(child) && !sparedProcesses().contains(child)) found.push_back(child);
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (int child : childrenOf(found[i])) found.push_back(child);
  }
  return found;
}

std::uint32_t exitCodeOf(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  return 0;
}

}  // namespace

std::optional<std::string> findProgramOnPath(const std::string& name, const Environment& environment) {
  auto search = environment.find("PATH");
  std::string found;
  if (findProgram(name, search == environment.end() ? "" : search->second, found)) return std::nullopt;
  return found;
}

QuietChild::~QuietChild() {
  if (pid_ > 0) endTree();
  closeDescriptor(output_);
  closeDescriptor(exitSignal_);
}

std::optional<QuietChild::StartFailure> QuietChild::start(const std::vector<std::string>& arguments,
                                                          const Environment& environment,
                                                          const std::optional<std::string>& workingFolder, bool sweep) {
  if (arguments.empty()) return StartFailure{false, EINVAL};
  sweep_ = sweep;
  auto search = environment.find("PATH");
  std::string program;
  if (int missing = findProgram(arguments.front(), search == environment.end() ? "" : search->second, program)) {
    return StartFailure{false, missing};
  }
  ArgumentVector argv(arguments);
  ArgumentVector envp = environmentVector(environment);

  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return StartFailure{true, errno};
  int nullInput = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  QuietStart setup{program.c_str(), argv.get(),  envp.get(), workingFolder ? workingFolder->c_str() : nullptr,
                   nullInput,       pipeEnds[1], 0};

  std::vector<int> before = childrenOf(::getpid());
  childrenBefore_ = std::set<int>(before.begin(), before.end());
  if (sweep_ && activeQuietChildren++ == 0) collectOrphans(true);
  int pid = startSharingMemory(setup);
  int code = pid < 0 ? errno : 0;
  ::close(pipeEnds[1]);
  if (nullInput >= 0) ::close(nullInput);
  if (pid > 0 && setup.error != 0) {
    // The child could not run the program; it has already ended.
    int status = 0;
    ::waitpid(pid, &status, 0);
    code = setup.error;
  }
  if (code != 0) {
    ::close(pipeEnds[0]);
    if (sweep_ && --activeQuietChildren == 0) collectOrphans(false);
    return StartFailure{false, code};
  }
  pid_ = pid;
  output_ = pipeEnds[0];
  ::fcntl(output_, F_SETFL, ::fcntl(output_, F_GETFL) | O_NONBLOCK);
  exitSignal_ = openPidDescriptor(pid);
  sparedProcesses().insert(pid);
  return std::nullopt;
}

bool QuietChild::ended() {
  if (collected_) return true;
  if (pid_ <= 0) return true;
  int status = 0;
  int got = ::waitpid(pid_, &status, WNOHANG);
  if (got == 0) return false;
  collected_ = true;
  if (got == pid_) exitCode_ = exitCodeOf(status);
  return true;
}

void QuietChild::endTree() {
  if (pid_ <= 0) return;
  // The group first: its id stays taken while any member lives, so it
  // names no other processes.
  ::kill(-pid_, SIGKILL);
  sparedProcesses().erase(pid_);
  // Killing a process hands its children to this one; look again until
  // nothing is left.
  for (int round = 0; sweep_ && round < 100; ++round) {
    std::vector<int> stray = strayDescendants(childrenBefore_);
    if (stray.empty()) break;
    for (int pid : stray) ::kill(pid, SIGKILL);
    for (int pid : stray) {
      for (int look = 0; look < 200; ++look) {
        int status = 0;
        int got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid && pid == pid_) {
          collected_ = true;
          exitCode_ = exitCodeOf(status);
        }
        if (got != 0) break;  // collected, or not a child of this process
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }
  if (!collected_) {
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_) exitCode_ = exitCodeOf(status);
    collected_ = true;
  }
  pid_ = -1;
  if (sweep_ && --activeQuietChildren == 0) collectOrphans(false);
}

int startDetachedProcess(const std::vector<std::string>& arguments, const std::optional<std::string>& workingFolder,
                         const std::optional<std::string>& outputFile) {
  if (arguments.empty()) return -EINVAL;
  ArgumentVector argv(arguments);
  const char* folder = workingFolder ? workingFolder->c_str() : nullptr;
  int output = -1;
  if (outputFile) {
    output = ::open(outputFile->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (output < 0) return -errno;
  }
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    int error = errno;
    if (output >= 0) ::close(output);
    return -error;
  }
  int nullDevice = ::open("/dev/null", O_RDWR | O_CLOEXEC);

  int middle = ::fork();
  if (middle == 0) {
    ::setsid();
    int pid = ::fork();
    if (pid != 0) {
      // The middle process tells the program's id and ends, so the program
      // belongs to no one who waits for it.
      int message[2] = {pid > 0 ? 1 : 2, pid > 0 ? pid : errno};
      (void)!::write(report[1], message, sizeof message);
      ::_exit(0);
    }
    resetSignals();
    for (int stream = 0; stream < 3; ++stream) {
      int to = stream > 0 && output >= 0 ? output : nullDevice;
      if (to >= 0) ::dup2(to, stream);
    }
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    if (folder == nullptr || ::chdir(folder) == 0) ::execvp(argv.get()[0], argv.get());
    int message[2] = {2, errno};
    (void)!::write(report[1], message, sizeof message);
    ::_exit(127);
  }
  int result = middle < 0 ? -errno : 0;
  ::close(report[1]);
  if (nullDevice >= 0) ::close(nullDevice);
  if (output >= 0) ::close(output);
  if (middle > 0) {
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // Up to two messages: the program's id, then its failure to start.
    int message[2];
    while (true) {
      ssize_t got = ::read(report[0], message, sizeof message);
      if (got < 0 && errno == EINTR) continue;
      if (got != sizeof message) break;
      if (message[0] == 1)
        result = message[1];
      else
        result = -message[1];
      if (result < 0) break;
    }
    if (result == 0) result = -ECHILD;
  }
  ::close(report[0]);
  if (result > 0) sparedProcesses().insert(result);
  return result;
}

bool waitForExit(int pid, std::chrono::milliseconds timeout) {
  if (pid <= 0) return true;
  int fd = openPidDescriptor(pid);
  if (fd >= 0) {
    pollfd watched{fd, POLLIN, 0};
    int ready = 0;
    do ready = ::poll(&watched, 1, static_cast<int>(std::min<std::int64_t>(timeout.count(), INT32_MAX)));
    while (ready < 0 && errno == EINTR);
    ::close(fd);
    return ready != 0;
  }
  if (errno == ESRCH) return true;
  // No process descriptors on this system: look every 20 ms.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string systemErrorText(int code) { return std::strerror(code); }

}  // namespace marrowgate::platform
