// The window host as the installer's tests need it: answers the look at
// whether it runs (--version), and otherwise notes its start and its
// arguments in the file "app-started" of the user's home folder.
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--version") return 0;
  const char* home = std::getenv("USERPROFILE");
  if (home == nullptr) home = std::getenv("HOME");
  if (home == nullptr) return 1;
  std::ofstream noted(std::string(home) + "/app-started", std::ios::binary);
  for (int i = 1; i < argc; ++i) noted << (i > 1 ? " " : "") << argv[i];
  noted << "\n";
  return noted ? 0 : 1;
}
