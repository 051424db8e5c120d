#include "platform/terminal_launch.h"

#include "platform/digest.h"
#include "platform/win32_support.h"

namespace marrowgate::platform {

namespace {

// The form PowerShell's -EncodedCommand takes: the text's UTF-16 code
// units, little-endian, in base64. Any line passes as one argument, with
// nothing for another program's quoting to read.
std::string encodedCommand(std::string_view commandLine) {
  const std::wstring wide = win32::widen(commandLine);
  std::string bytes;
  for (wchar_t unit : wide) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
  }
  return encodeBase64Padded(bytes);
}

}  // namespace

std::vector<std::string> shellRunning(std::string_view commandLine) {
  return {"powershell.exe", "-NoProfile", "-NonInteractive", "-EncodedCommand", encodedCommand(commandLine)};
}

// A PowerShell without a window of its own starts another in a new console
// window, which runs the line and stays open once it ends (-NoExit) until
// the user closes it.
std::optional<std::vector<std::string>> terminalRunning(std::string_view commandLine, const Environment&) {
  const std::string inner = "Start-Process powershell.exe -ArgumentList '-NoProfile','-NoExit','-EncodedCommand','" +
                            encodedCommand(commandLine) + "'";
  return std::vector<std::string>{"powershell.exe", "-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden",
                                  "-Command",       inner};
}

}  // namespace marrowgate::platform
