#include <cstdio>
#include <cstdlib>

#include "cli/programs.h"

int main(int argc, char** argv) {
  const int code = marrowgate::cli::runMain(argc, argv);
#if MARROWGATE_QUICK_EXIT
  // The programs write straight to their streams and files, and no static
  // object has more to do at the end, so the process ends without their
  // teardown: the system takes the memory back whole.
  std::fflush(nullptr);
  std::_Exit(code);
#else
  return code;
#endif
}
