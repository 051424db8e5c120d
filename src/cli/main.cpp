#include "cli/programs.h"

int main(int argc, char** argv) { return marrowgate::cli::runMain(argc, argv); }
