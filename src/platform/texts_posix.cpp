#include "platform/texts.h"

#include "util/text.h"

namespace marrowgate::platform::texts {

const std::string_view kShellName = "shell";

const std::string_view kUserFolderVariable = "HOME";

const std::string_view kExampleImagePath = "/home/you/work/plate.png";

const std::string_view kExampleLocalPath = "/home/you/a.png";

const std::string_view kCommandShell = "a shell";

std::string commandOf(std::string_view programPath) { return util::shellWord(programPath); }

std::string variableReference(std::string_view name) { return "$" + std::string(name); }

std::string inUserFolder(std::string_view name) { return "~/" + std::string(name); }

}  // namespace marrowgate::platform::texts
