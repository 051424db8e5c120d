// Runs a program and stalls it as a stopped process or a slow disk would,
// right before it renames a file over the given name:
//
//   stall_at_rename NAME PROGRAM [ARGUMENT...]
//
// traces the program's system calls; at the first rename whose target ends
// with NAME it holds the program there, writes "stalled" and a line end to
// its standard error, and lets the program go on when its standard input
// ends. Exits as the program did (128 and the signal when a signal ended it).
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

// The text at the address in the traced program's memory, up to its end.
std::string textAt(pid_t pid, unsigned long long address) {
  std::string text;
  char piece[256];
  for (int i = 0; i < 16; ++i) {
    iovec local{piece, sizeof piece};
    iovec remote{reinterpret_cast<void*>(address + text.size()), sizeof piece};
    ssize_t got = process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (got <= 0) break;
    std::string_view read(piece, static_cast<std::size_t>(got));
    auto end = read.find('\0');
    text.append(read.substr(0, end));
    if (end != std::string_view::npos) break;
  }
  return text;
}

// The target of a rename entered, or nothing for another call.
std::optional<std::string> renameTarget(pid_t pid) {
  __ptrace_syscall_info info{};
  if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) return std::nullopt;
  if (info.op != PTRACE_SYSCALL_INFO_ENTRY) return std::nullopt;
#ifdef SYS_rename
  if (info.entry.nr == SYS_rename) return textAt(pid, info.entry.args[1]);
#endif
  if (info.entry.nr == SYS_renameat || info.entry.nr == SYS_renameat2) return textAt(pid, info.entry.args[3]);
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 64;
  const std::string name = argv[1];
  pid_t child = fork();
  if (child == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
  int deliver = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, child, nullptr, deliver) != 0) return 70;
    deliver = 0;
    if (waitpid(child, &status, 0) != child) return 70;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    if (!WIFSTOPPED(status) || (status >> 16) != 0) continue;  // the exec's event, for one
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      deliver = WSTOPSIG(status);  // a signal of its own: passed on
      continue;
    }
    auto target = renameTarget(child);
    if (!target || !target->ends_with(name)) continue;
    std::fputs("stalled\n", stderr);
    std::fflush(stderr);
    char ignored[64];
    while (read(0, ignored, sizeof ignored) > 0) {
    }
    ptrace(PTRACE_DETACH, child, nullptr, 0);
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 70;
  }
}
