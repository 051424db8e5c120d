#include "platform/terminal_launch.h"

#include <array>

#include <unistd.h>

#include "platform/child_process.h"

namespace marrowgate::platform {

namespace {

struct Terminal {
  std::string_view program;
  std::string_view runs;  // what comes before the program to run, or ""
};

// The system's chosen terminal first, then the common ones.
constexpr std::array<Terminal, 10> kTerminals{{
    {"x-terminal-emulator", "-e"},
    {"gnome-terminal", "--"},
    {"konsole", "-e"},
    {"xfce4-terminal", "-x"},
    {"kitty", ""},
    {"alacritty", "-e"},
    {"wezterm", "start"},
    {"foot", ""},
    {"lxterminal", "-e"},
    {"xterm", "-e"},
}};

// Runs $1 with the shell named by $0, then waits for Enter so the user can
// read what it printed. The command line itself is only ever $1.
constexpr std::string_view kKeepOpen =
    "\"$0\" -c \"$1\"; status=$?; printf '\\n[Exited with %s. Press Enter to close this window.]\\n' \"$status\"; "
    "read -r _";

std::string shell() { return ::access("/bin/bash", X_OK) == 0 ? "/bin/bash" : "/bin/sh"; }

}  // namespace

std::vector<std::string> shellRunning(std::string_view commandLine) {
  return {shell(), "-c", std::string(commandLine)};
}

std::optional<std::vector<std::string>> terminalRunning(std::string_view commandLine, const Environment& environment) {
  if (!nonEmptyVariable(environment, "DISPLAY") && !nonEmptyVariable(environment, "WAYLAND_DISPLAY"))
    return std::nullopt;
  for (const Terminal& terminal : kTerminals) {
    auto found = findProgramOnPath(std::string(terminal.program), environment);
    if (!found) continue;
    std::vector<std::string> arguments{*found};
    if (!terminal.runs.empty()) arguments.emplace_back(terminal.runs);
    const std::string runner = shell();
    arguments.insert(arguments.end(), {runner, "-c", std::string(kKeepOpen), runner, std::string(commandLine)});
    return arguments;
  }
  return std::nullopt;
}

}  // namespace marrowgate::platform
