#include "platform/process.h"

#include <poll.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace marrowgate::platform {

int processId() { return static_cast<int>(::getpid()); }

bool processRuns(int pid) {
  if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM)) return false;
  // A process that ended but was not yet collected by its parent (a zombie)
  // holds nothing any more.
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  std::FILE* stat = std::fopen(path, "re");
  if (stat == nullptr) return true;
  char line[512];
  const bool read = std::fgets(line, sizeof line, stat) != nullptr;
  std::fclose(stat);
  const char* end = read ? std::strrchr(line, ')') : nullptr;
  return end == nullptr || end[1] != ' ' || end[2] != 'Z';
}

std::vector<int> processesRunning(const std::string& program) {
  std::vector<int> found;
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc", error);
       !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat status {};
    if (::stat(entry->path().c_str(), &status) != 0 || status.st_uid != ::geteuid()) continue;
    std::error_code unreadable;
    const std::string runs = std::filesystem::read_symlink(entry->path() / "exe", unreadable).string();
    const int pid = std::atoi(name.c_str());
    if (!unreadable && (runs == program || runs == program + " (deleted)") && processRuns(pid)) found.push_back(pid);
  }
  return found;
}

bool askToEnd(int pid) { return pid > 0 && ::kill(pid, SIGTERM) == 0; }

std::string executablePath(const char* argv0) {
  // /proc/self/exe names the link that was started, so each hard-linked
  // name is seen as itself.
  char buffer[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length > 0) return std::string(buffer, static_cast<std::size_t>(length));
  return argv0 != nullptr ? std::string(argv0) : std::string();
}

std::string programFileName(std::string_view program) { return std::string(program); }

const char kSearchPathSeparator = ':';

std::vector<std::string> commandFileNames(std::string_view command) { return {std::string(command)}; }

std::vector<int> stopSignals() { return {SIGTERM, SIGINT, SIGHUP}; }

void ignoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

void keepFreedMemory() {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

void returnFreedMemory() { ::malloc_trim(0); }

// A fixed threshold also turns off the allocator's habit of raising it after
// each large free, which kept grown-out buffers in the heap.
void returnLargeBlocksAtOnce() { ::mallopt(M_MMAP_THRESHOLD, 1 << 20); }

bool standardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

void raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

bool writeToStream(int stream, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(stream, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool writeToStreamBefore(int stream, std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
  // A pipe with room takes at least a page at once without blocking.
  constexpr std::size_t kPage = 4096;
  while (!bytes.empty()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return false;
    pollfd watched{stream, POLLOUT, 0};
    int ready = ::poll(&watched, 1, static_cast<int>(std::min<std::int64_t>(left.count(), INT32_MAX)));
    if (ready <= 0) return false;  // the deadline, or a signal
    ssize_t written = ::write(stream, bytes.data(), std::min(bytes.size(), kPage));
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace marrowgate::platform
