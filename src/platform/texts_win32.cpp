#include "platform/texts.h"

namespace marrowgate::platform::texts {

const std::string_view kShellName = "PowerShell";

const std::string_view kUserFolderVariable = "USERPROFILE";

const std::string_view kExampleImagePath = "C:\\work\\plate.png";

const std::string_view kExampleLocalPath = "C:\\a.png";

const std::string_view kCommandShell = "PowerShell";

// Inside a single-quoted literal PowerShell expands nothing; a quote in it
// is doubled.
std::string commandOf(std::string_view programPath) {
  std::string literal = "& '";
  for (char c : programPath) literal += c == '\'' ? std::string("''") : std::string(1, c);
  return literal + "'";
}

std::string variableReference(std::string_view name) { return "%" + std::string(name) + "%"; }

std::string inUserFolder(std::string_view name) { return "%USERPROFILE%\\" + std::string(name); }

}  // namespace marrowgate::platform::texts
