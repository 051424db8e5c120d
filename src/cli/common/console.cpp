/*
 * Supplies the console parts: sinks that go quiet after a failed write, and input with uniform
 * line ends. Console::system ties them to the process's own streams, environment and clock.
 */
#include "cli/common/console.h"

#include "platform/files.h"
#include "platform/process.h"
#include "util/line_write.h"

namespace marrowgate::cli {

void GuardedSink::write(std::string_view text) {
  // An empty text never reaches the writer, so it cannot turn the sink broken.
  if (broken_ || text.empty()) return;
  if (!writer_(text)) broken_ = true;
}

void GuardedSink::writeln(std::string_view text) {
  if (!broken_ && !util::writeLine(text, writer_)) broken_ = true;
}

std::string normalizeInputLines(std::string_view input) {
  std::string out;
  out.reserve(input.size() + 1);
  while (!input.empty()) {
    std::size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    // A "\r" goes only when a "\n" follows it: "a\r\nb" becomes "a\nb\n", while a last "a\r" keeps
    // its "\r". Empty input stays empty.
    if (!line.empty() && line.back() == '\r' && end != std::string_view::npos) line.remove_suffix(1);
    out.append(line);
    out.push_back('\n');
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return out;
}

Console Console::system() {
  // Done before any write, so that a closed pipe shows up as a failed write the sink can absorb.
  platform::ignoreBrokenPipes();
  Console console;
  console.out = std::make_shared<GuardedSink>([](std::string_view b) { return platform::writeToStream(1, b); });
  console.err = std::make_shared<GuardedSink>([](std::string_view b) { return platform::writeToStream(2, b); });
  console.environment = platform::processEnvironment();
  console.clock = &DateTime::now;
  console.readInput = []() -> std::optional<std::string> {
    if (platform::standardInputIsTerminal()) return std::nullopt;
    std::string input;
    // A true result here is an error, so input that fails partway is dropped whole.
    if (platform::readStandardInput(input)) return std::nullopt;
    return normalizeInputLines(input);
  };
  // The sinks write straight to the streams, so nothing waits to be flushed.
  console.flushStreams = [] {};
  return console;
}

}  // namespace marrowgate::cli
