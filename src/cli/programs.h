// The one executable and its nine names: what runs depends only on the name
// the program file was started under.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "cli/common/console.h"
#include "cli/common/entry_routine.h"

namespace marrowgate::cli {

struct Program {
  std::string_view name;
  EntryRoutine run;
};

// The program table, in the order of the usage message.
extern const std::array<Program, 9> kPrograms;

// The last piece of the path, lower-cased, without a final ".exe".
std::string programNameOf(std::string_view path);

boost::asio::awaitable<int> runProgram(std::string name, std::vector<std::string> arguments, Console& console);

// The process entry: runs the program of the executable's name and yields
// the process exit code.
int runMain(int argc, char** argv);

}  // namespace marrowgate::cli
