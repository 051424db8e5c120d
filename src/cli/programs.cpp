/*
 * Maps the name the process was started under to one coroutine and drives that coroutine to its
 * end on a single-threaded loop. runMain takes the name from the executable's path, runProgram
 * looks it up in the table, and the routine's result comes back through the completion handler as
 * the exit code. A name that is not in the table gets the usage line and code 2.
 */
#include "cli/programs.h"

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "cli/entry_routines.h"
#include "platform/process.h"
#include "util/text.h"

namespace marrowgate::cli {

namespace asio = boost::asio;

const std::array<Program, 9> kPrograms = {{
    {"orrin", &runOrrin},
    {"orrin_install", &runOrrinInstall},
    {"orrin_quiet", &runOrrinQuiet},
    {"orrin_quietw", &runOrrinQuiet},
    {"orrin_register", &runOrrinRegister},
    {"orrin_serve", &runOrrinServe},
    {"orrin_update", &runOrrinUpdate},
    {"orrin_wake", &runOrrinWake},
    {"orrin_windows", &runOrrinWindows},
}};

std::string programNameOf(std::string_view path) {
  std::size_t cut = path.find_last_of("/\\");
  std::string name = util::asciiLower(cut == std::string_view::npos ? path : path.substr(cut + 1));
  // Lower-casing comes first, so "C:\bin\Orrin_Serve.EXE" also loses its ending and gives
  // "orrin_serve".
  if (name.ends_with(".exe")) name.resize(name.size() - 4);
  return name;
}

asio::awaitable<int> runProgram(std::string name, std::vector<std::string> arguments, Console& console) {
  for (const Program& program : kPrograms) {
    if (program.name == name) co_return co_await program.run(std::move(arguments), console);
  }
  std::string names;
  for (const Program& program : kPrograms) {
    if (!names.empty()) names += ", ";
    names += program.name;
  }
  console.err->writeln(fmt::format("Usage: start this program as one of {}. It was started as {}.", names, name));
  co_return 2;
}

int runMain(int argc, char** argv) {
  platform::keepFreedMemory();
  Console console = Console::system();
  std::string name = programNameOf(platform::executablePath(argc > 0 ? argv[0] : nullptr));
  // With argc 0 the range starts and ends at argv, which gives no arguments; skipping a program
  // name there would start past the end.
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);

  asio::io_context loop(1);
  int exitCode = 2;
  asio::co_spawn(loop, runProgram(std::move(name), std::move(arguments), console),
                 [&](std::exception_ptr failure, int code) {
                   // Rethrown here, the exception leaves loop.run() and then runMain.
                   if (failure) std::rethrow_exception(failure);
                   exitCode = code;
                 });
  loop.run();
  console.flush();
  return exitCode;
}

}  // namespace marrowgate::cli
