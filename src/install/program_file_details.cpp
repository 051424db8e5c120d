/*
 * Writes version details into a Windows program, reads them back, and makes a windowed copy of a
 * program. The main path derives the details from the file name, writes them, starts the program
 * to see that it still prints its usage line, and only then compares what was written with what
 * can be read. Each step depends on the one before, and the first failure is returned at once.
 */
#include "install/program_file_details.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/base/file_error.h"
#include "core/release/version_resource.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/version_resource.h"
#include "quiet/quiet_runner.h"
#include "util/file_path.h"

namespace marrowgate {

namespace {

// The order of the strings does not matter: the counts must agree and each written entry must be
// found among those read.
bool sameDetails(const VersionInfo& written, const VersionInfo& read) {
  if (written.numbers != read.numbers || written.strings.size() != read.strings.size()) return false;
  for (const auto& entry : written.strings) {
    if (std::find(read.strings.begin(), read.strings.end(), entry) == read.strings.end()) return false;
  }
  return true;
}

}  // namespace

Result<Done> writeVersionResource(const std::string& path, const VersionInfo& info) {
  auto fault = platform::replaceVersionResource(path, encodeVersionInfo(info));
  if (!fault) return Done{};
  if (fault->opening) {
    return Failure::io(fmt::format("Could not open {} to write its file details (Win32 {}).", path, fault->code));
  }
  return Failure::io(fmt::format("Could not write the file details of {} (Win32 {}).", path, fault->code));
}

Result<VersionInfo> readVersionResource(const std::string& path) {
  std::uint32_t code = 0;
  auto resource = platform::versionResourceOf(path, code);
  // The code starts at 0, which tells the two failures apart: no resource and still 0 means the
  // file has no details, any other code means that reading failed.
  if (!resource && code == 0) return Failure::notFound(fmt::format("{} has no file details.", path));
  if (!resource) return Failure::io(fmt::format("Could not read the file details of {} (Win32 {}).", path, code));
  return decodeVersionInfo(*resource);
}

boost::asio::awaitable<Result<Done>> describeProgram(std::string path, std::string version) {
  const std::string name = util::textOf(util::pathOf(path).filename());
  auto info = programVersionInfo(programDescription(name), name, version);
  if (!info) co_return info.failure();
  if (auto written = writeVersionResource(path, *info); !written) co_return written.failure();

  // The windowed program is started without arguments and must exit with 2 after its usage line;
  // any other name is run with "install --help" and must exit with 0.
  const bool windowed = name == "orrin_quietw.exe";
  std::vector<std::string> command{path};
  if (!windowed) command.insert(command.end(), {"install", "--help"});
  bool usage = false;
  const std::string_view expected = windowed ? "Usage: orrin_quiet" : "Usage: orrin_install";
  // Once a line has matched, the flag stays set, so the usage line may come anywhere in the
  // output.
  auto running = runQuiet(
      std::move(command), [&](std::string_view line) { usage = usage || line.starts_with(expected); },
      QuietOptions{.timeout = std::chrono::seconds(60)});
  auto ran = co_await std::move(running);
  if (!ran) co_return ran.failure();
  if (ran->exitCode != (windowed ? 2 : 0) || !usage) {
    co_return Failure::io(
        fmt::format("{} no longer runs after its file details were written (exit {}).", path, ran->exitCode));
  }
  auto read = readVersionResource(path);
  if (!read) co_return read.failure();
  if (!sameDetails(*info, *read)) {
    co_return Failure::io(fmt::format("The file details of {} changed when read back.", path));
  }
  co_return Done{};
}

Result<Done> copyWithSubsystem(const std::string& source, const std::string& destination) {
  std::string bytes;
  if (std::error_code error = platform::readWholeFile(source, bytes)) {
    return fileFailure(fmt::format("Could not read {}", source), error);
  }
  // The change is made in memory, so a program that cannot be marked leaves the destination
  // untouched.
  auto marked = markedWindowed(std::move(bytes));
  if (!marked) return marked.failure();
  if (std::error_code error = platform::writeFileAtomically(destination, *marked)) {
    return fileFailure(fmt::format("Could not write {}", destination), error);
  }
  return Done{};
}

}  // namespace marrowgate
