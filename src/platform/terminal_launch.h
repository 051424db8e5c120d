// Running a command line where the user can watch it: a new terminal window
// of the desktop, with the command given to the shell as one argument.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"

namespace marrowgate::platform {

// The shell that runs a command line, and the arguments that hand it the
// line as one argument (never pasted into a script).
std::vector<std::string> shellRunning(std::string_view commandLine);

// The arguments that open a new terminal window running the command line and
// keep the window open once it ends, until the user closes it; nothing when
// there is no display or no terminal emulator on the PATH.
std::optional<std::vector<std::string>> terminalRunning(std::string_view commandLine, const Environment& environment);

}  // namespace marrowgate::platform
