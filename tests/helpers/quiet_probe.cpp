// A program for the quiet runner's tests that behaves the same on every
// system:
//
//   quiet_probe [--pid-to FILE] [--spawn-sleeper] [--sleep MS] [--exit N] ARGUMENT...
//
// appends its process id to FILE, starts a copy of itself that appends its
// own id and sleeps 30 s, prints "quiet=" and the MARROWGATE_QUIET
// variable, "folder=" and its working folder, and each ARGUMENT in
// brackets, one line each, then sleeps and exits with N.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "system/test_system.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string pidFile;
  int sleep = 0, exitCode = 0;
  bool spawn = false;
  std::size_t at = 0;
  for (; at < arguments.size(); ++at) {
    const std::string& option = arguments[at];
    if (option == "--pid-to" && at + 1 < arguments.size()) {
      pidFile = arguments[++at];
    } else if (option == "--spawn-sleeper") {
      spawn = true;
    } else if (option == "--sleep" && at + 1 < arguments.size()) {
      sleep = std::stoi(arguments[++at]);
    } else if (option == "--exit" && at + 1 < arguments.size()) {
      exitCode = std::stoi(arguments[++at]);
    } else {
      break;
    }
  }
  if (!pidFile.empty()) std::ofstream(pidFile, std::ios::app) << marrowgate::platform::processId() << "\n";
  if (spawn) {
    marrowgate::testing::startProgram(
        {marrowgate::platform::executablePath(argv[0]), "--pid-to", pidFile, "--sleep", "30000"});
  }
  const char* quiet = std::getenv("MARROWGATE_QUIET");
  std::printf("quiet=%s\n", quiet != nullptr ? quiet : "");
  std::printf("folder=%s\n", std::filesystem::current_path().string().c_str());
  for (; at < arguments.size(); ++at) std::printf("[%s]\n", arguments[at].c_str());
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::milliseconds(sleep));
  return exitCode;
}
