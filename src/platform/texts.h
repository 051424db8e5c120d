// The platform's names for its own things (the shell, the user's folder, a
// variable, an example path), for the product's texts to use. Each product
// text is written once, where it is used.
#pragma once

#include <string>
#include <string_view>

namespace marrowgate::platform::texts {

// The shell a launch card's command runs in, as the texts name it.
extern const std::string_view kShellName;

// The variable that names the user's folder ("USERPROFILE" on Windows).
extern const std::string_view kUserFolderVariable;

// An example path of an image in the user's work.
extern const std::string_view kExampleImagePath;

// A short example of an absolute path on a local drive.
extern const std::string_view kExampleLocalPath;

// Where a user runs a command the texts give ("a shell", "PowerShell"),
// and the start of that command for the program at the path: the path
// quoted for the shell ('{path}'), or PowerShell's call of it as a literal
// (& '{path}'), either of which names the same file whatever the path holds.
extern const std::string_view kCommandShell;
std::string commandOf(std::string_view programPath);

// A variable as a user writes it in a path ("$NAME").
std::string variableReference(std::string_view name);

// A file or folder of the user's folder as a user writes it ("~/name").
std::string inUserFolder(std::string_view name);

}  // namespace marrowgate::platform::texts
