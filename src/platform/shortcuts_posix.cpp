// A shortcut is a desktop entry (freedesktop.org Desktop Entry 1.5): the
// start menu's in $XDG_DATA_HOME/applications, the log-in one in
// $XDG_CONFIG_HOME/autostart.
#include "platform/shortcuts.h"

#include <string>

#include "platform/atomic_file.h"

namespace marrowgate::platform {

namespace {

// An argument of the Exec key: quoted, with the characters the quoting
// rules reserve escaped, and "%" doubled (field codes are not used).
std::string execArgument(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // A desktop entry's string values escape the backslash once more.
  std::string value;
  for (char c : quoted) value += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return value;
}

// A string value: no line breaks, backslashes escaped.
std::string value(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

}  // namespace

std::error_code writeShortcut(const Shortcut& shortcut) {
  std::string exec = execArgument(shortcut.target);
  if (!shortcut.arguments.empty()) exec += " " + execArgument(shortcut.arguments);
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.5\nName=" + value(shortcut.name) +
                     "\nComment=" + value(shortcut.description) + "\nExec=" + exec +
                     "\nPath=" + value(shortcut.workingFolder) + "\nTerminal=false\n";
  if (!shortcut.icon.empty()) text += "Icon=" + value(shortcut.icon) + "\n";
  return writeFileAtomically(shortcut.path, text);
}

}  // namespace marrowgate::platform
