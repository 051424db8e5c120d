// A real program running beside the test: its standard input fed from the
// test, its output collected, its exit code awaited. It is killed if the
// test ends before it does.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "process_run.h"
#include "temp_folder.h"

namespace marrowgate::testing {

struct ProcessOptions {
  std::map<std::string, std::string> environment{};  // set or replaced; "" removes
  std::optional<std::string> input{};                // written, then standard input is closed
  bool keepInputOpen = false;                        // standard input stays open until closeInput()
};

class BackgroundProcess {
 public:
  BackgroundProcess(const std::string& program, const std::vector<std::string>& arguments,
                    const ProcessOptions& options = {}) {
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, (folder_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (folder_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
      std::string text(*entry);
      if (!options.environment.contains(text.substr(0, text.find('=')))) environment.push_back(text);
    }
    for (const auto& [name, value] : options.environment) {
      if (!value.empty()) environment.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    input_ = input[1];
    if (options.input) writeInput(*options.input);
    if (!options.keepInputOpen) closeInput();
  }
  // Writes to the program's standard input. A program that ended first (on
  // a usage error, say) has closed the pipe: that must not end the test with
  // SIGPIPE, so the signal is held back and the one raised is taken.
  void writeInput(const std::string& bytes) {
    sigset_t pipe, previous;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &previous);
    if (::write(input_, bytes.data(), bytes.size()) < 0 && errno == EPIPE) {
      const timespec none{};
      sigtimedwait(&pipe, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  ~BackgroundProcess() {
    closeInput();
    if (pid_ > 0 && !outcome_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  pid_t pid() const { return pid_; }
  void closeInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }
  std::string out() const { return slurp(folder_ / "out"); }
  std::string err() const { return slurp(folder_ / "err"); }

  // Waits for the end; nothing when it is still running after the timeout.
  std::optional<ProcessOutcome> wait(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!outcome_) {
      int status = 0;
      pid_t got = ::waitpid(pid_, &status, WNOHANG);
      if (got == pid_) {
        outcome_ = ProcessOutcome{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), out(), err()};
        break;
      }
      if (got < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return outcome_;
  }

  // Waits until the output holds the text.
  bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

 private:
  TempFolder folder_;
  pid_t pid_ = -1;
  int input_ = -1;
  std::optional<ProcessOutcome> outcome_;
};

inline std::string binPath(const std::string& program) { return std::string(MARROWGATE_BIN_DIR) + "/" + program; }

// Whether a process of that id is still there (a zombie counts as gone).
inline bool processIsAlive(int pid) {
  std::string status = slurp("/proc/" + std::to_string(pid) + "/stat");
  if (status.empty()) return false;
  auto close = status.rfind(')');
  return close != std::string::npos && close + 2 < status.size() && status[close + 2] != 'Z';
}

}  // namespace marrowgate::testing
