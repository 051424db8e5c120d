#include "cli/orrin/orrin_command.h"

namespace marrowgate::cli {

std::span<const OrrinCommandEntry> orrinCommands() {
  // The board commands join this table as they are built.
  return {};
}

}  // namespace marrowgate::cli
