// Shortcuts that start a program: in the start menu, and at log-in.
#pragma once

#include <string>
#include <system_error>

namespace marrowgate::platform {

struct Shortcut {
  std::string path;  // the shortcut's own file
  std::string name;  // what the menu shows
  std::string target;
  std::string arguments;  // one argument, or none when empty
  std::string workingFolder;
  std::string description;
  std::string icon;  // an image file, or empty
};

// Writes the shortcut whole (its folder must exist).
std::error_code writeShortcut(const Shortcut& shortcut);

}  // namespace marrowgate::platform
