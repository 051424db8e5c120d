/*
 * Finds out what a source checkout holds (its commit, its version) and turns it into the programs
 * that get installed. The commit is read straight from git's own files, so no git program is
 * needed. The argument functions only put command lines together; buildPrograms runs the build
 * itself, in a build folder that must already be configured, which is what the arguments of
 * appBuildArguments are for. It then makes the fresh program prove its version before anything is
 * copied to the output folder. Failures come back as results or as empty optionals.
 */
#include "install/checkout_build.h"

#include <filesystem>
#include <regex>

#include <fmt/format.h>

#include "core/base/file_error.h"
#include "core/release/release_channel.h"
#include "install/program_file_details.h"
#include "install/program_files.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/version_resource.h"
#include "quiet/quiet_runner.h"
#include "util/file_path.h"
#include "util/text.h"

namespace marrowgate {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

// The trimmed text of a file, or nothing when it cannot be read.
std::optional<std::string> trimmedText(const std::string& path) {
  std::string bytes;
  // readAtMost returns an error code, so a true value here means failure.
  if (platform::readAtMost(path, 1 << 20, bytes)) return std::nullopt;
  return std::string(util::trim(bytes));
}

bool isCommit(std::string_view text) {
  // 40 hexadecimal digits for a SHA-1 name, 64 for a SHA-256 one; upper case is refused, as git
  // writes these in lower case. The expression is static because compiling it is costly next to
  // matching.
  static const std::regex commit("^[0-9a-f]{40}([0-9a-f]{24})?$");
  return std::regex_match(text.begin(), text.end(), commit);
}

// "refs/..." with no empty and no ".." segment.
bool isSafeReference(std::string_view reference) {
  // The reference is later joined to the git folder as a path, and a ".." segment would lead the
  // read out of it. "refs/heads/main" passes; "refs/../config" and "refs//main" do not.
  if (!reference.starts_with("refs/")) return false;
  for (std::string_view segment : util::split(reference, '/')) {
    if (segment.empty() || segment == "..") return false;
  }
  return true;
}

std::optional<std::string> packedReference(const std::string& commonFolder, std::string_view reference) {
  std::string packed;
  if (platform::readAtMost(platform::joinPath(commonFolder, "packed-refs"), 64 << 20, packed)) return std::nullopt;
  for (std::string_view line : util::split(packed, '\n')) {
    // Lines with # are the file's header, and lines with ^ give the commit that the annotated tag
    // on the line before points to; neither names a reference.
    if (line.starts_with("#") || line.starts_with("^")) continue;
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos || space == 0) continue;
    // A line reads "<commit> <reference>", so the text after the first space is compared and the
    // text before it returned. The commit is not checked here; readCheckoutCommit does that in its
    // next round.
    if (util::trim(line.substr(space + 1)) == reference) return std::string(line.substr(0, space));
  }
  return std::nullopt;
}

// Git may write these paths relative to the folder that holds the pointer, so a relative one is
// joined to that folder and not to the process's working folder.
std::string fromFolder(const std::string& folder, std::string_view path) {
  const fs::path given = util::pathOf(path);
  return given.is_absolute() ? std::string(path) : platform::joinPath(folder, path);
}

bool isFile(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(util::pathOf(path), error);
}

}  // namespace

std::string buildFolderIn(const std::string& checkout) { return platform::joinPath(checkout, "build"); }
std::string appBuildFolderIn(const std::string& checkout) {
  return platform::joinPath(buildFolderIn(checkout), "app-folder");
}
std::string programsFolderIn(const std::string& checkout) { return platform::joinPath(buildFolderIn(checkout), "bin"); }

std::optional<std::string> readCheckoutCommit(const std::string& checkout) {
  const std::string dotGit = platform::joinPath(checkout, ".git");
  std::error_code error;
  std::string gitFolder, commonFolder;
  if (fs::is_directory(util::pathOf(dotGit), error)) {
    gitFolder = commonFolder = dotGit;
  } else {
    auto pointer = trimmedText(dotGit);
    if (!pointer || !pointer->starts_with("gitdir:")) return std::nullopt;
    gitFolder = fromFolder(checkout, util::trim(std::string_view(*pointer).substr(7)));
    commonFolder = gitFolder;
    // Without a commondir file, as in a submodule, the git folder serves as the shared one too.
    if (auto common = trimmedText(platform::joinPath(gitFolder, "commondir")); common && !common->empty()) {
      commonFolder = fromFolder(gitFolder, *common);
    }
  }
  auto text = trimmedText(platform::joinPath(gitFolder, "HEAD"));
  if (!text) return std::nullopt;
  // HEAD on a branch takes two rounds: "ref: refs/heads/main" in the first, the commit in the
  // second. A detached HEAD takes one. The limit ends references that point at each other in a
  // circle, which then give nothing.
  for (int round = 0; round < 6; ++round) {
    if (isCommit(*text)) return text;
    if (!text->starts_with("ref:")) return std::nullopt;
    const std::string reference(util::trim(std::string_view(*text).substr(4)));
    if (!isSafeReference(reference)) return std::nullopt;
    const std::string relative = platform::nativeRelativePath(reference);
    // The order matters: the worktree's own file comes first, then the shared one, and the packed
    // list last, since git leaves an outdated entry there when a reference is updated in a file of
    // its own.
    auto next = trimmedText(platform::joinPath(gitFolder, relative));
    if (!next) next = trimmedText(platform::joinPath(commonFolder, relative));
    if (!next) next = packedReference(commonFolder, reference);
    if (!next) return std::nullopt;
    text = std::move(next);
  }
  return std::nullopt;
}

std::string shortCommit(std::string_view commit) {
  // Eight characters or more are cut to seven; anything shorter is returned whole, including an
  // empty commit.
  return std::string(commit.size() < 8 ? commit : commit.substr(0, 7));
}

std::optional<std::string> readRecordedWicker(const std::string& programsFolder) {
  auto text = trimmedText(platform::joinPath(programsFolder, "wicker-sdk.txt"));
  if (!text || text->empty()) return std::nullopt;
  return text;
}

// Candidates are gathered in order of preference and the first that is a regular file wins: the
// explicit variable, the recorded path, the search path, then the bin folder under WICKER_ROOT. A
// variable that names a missing file is therefore passed over without an error.
std::optional<std::string> findWicker(const platform::Environment& environment,
                                      const std::optional<std::string>& recorded) {
  const std::string tool = platform::programFileName("cmake");
  std::vector<std::string> candidates;
  if (auto given = environment.find("MARROWGATE_WICKER"); given != environment.end()) {
    candidates.push_back(given->second);
  }
  if (recorded) candidates.push_back(*recorded);
  if (auto search = environment.find("PATH"); search != environment.end()) {
    for (std::string_view entry : util::split(search->second, platform::kSearchPathSeparator)) {
      if (!entry.empty()) candidates.push_back(platform::joinPath(entry, tool));
    }
  }
  if (auto root = platform::nonEmptyVariable(environment, "WICKER_ROOT")) {
    candidates.push_back(platform::joinPath(*root, "bin", tool));
  }
  for (const auto& candidate : candidates) {
    // Empty candidates, such as a variable set to nothing, are dropped here rather than where they
    // are added.
    if (!candidate.empty() && isFile(candidate)) return candidate;
  }
  return std::nullopt;
}

Result<std::vector<std::string>> appBuildArguments(const std::string& checkout) {
  auto channel = readReleaseChannel(checkout);
  if (!channel) return channel.failure();
  // Passed as separate arguments, so a checkout path with spaces needs no quoting here.
  std::vector<std::string> arguments{"-S", checkout, "-B", buildFolderIn(checkout), "-DCMAKE_BUILD_TYPE=Release"};
  // Given empty when it cannot be read, so that the build names no stale one.
  arguments.push_back("-DMARROWGATE_COMMIT=" + readCheckoutCommit(checkout).value_or(""));
  for (auto& define : channelDefines(*channel, "-D")) arguments.push_back(std::move(define));
  return arguments;
}

std::vector<std::string> appFolderBuildArguments(const std::string& checkout) {
  return {"--build", buildFolderIn(checkout), "--target", "app_folder"};
}

Result<std::string> readReleaseVersion(const std::string& checkout) {
  const std::string project = platform::joinPath(checkout, "CMakeLists.txt");
  std::string text;
  if (auto error = platform::readAtMost(project, 1 << 20, text)) return fileFailure("Could not read " + project, error);
  // Takes the first match in the file, so "project(marrowgate VERSION 1.4.2" gives 1.4.2. All
  // three numbers are required, and both the project's name and VERSION are matched with their
  // exact case.
  static const std::regex version(R"(project\(marrowgate\s+VERSION\s+([0-9]+\.[0-9]+\.[0-9]+))");
  std::smatch found;
  if (!std::regex_search(text, found, version)) {
    return Failure::invalid(fmt::format("{} names no version for the project.", project));
  }
  return found[1].str();
}

// The parameters are taken by value because the coroutine is suspended during the builds, when a
// caller's own strings might be gone. The count returned on success is the size of the
// programFiles list, not the number of files copied here.
asio::awaitable<Result<std::size_t>> buildPrograms(std::string tool, BuildLine onLine, std::string outputFolder,
                                                   std::string checkout, platform::Environment environment) {
  // Read before the build, so that a checkout without a readable version fails at once and not
  // after a long compile.
  auto version = readReleaseVersion(checkout);
  if (!version) co_return version.failure();
  if (auto error = platform::createFolders(outputFolder))
    co_return fileFailure("Could not make " + outputFolder, error);
  auto channel = readReleaseChannel(checkout);
  if (!channel) co_return channel.failure();

  QuietOptions options{.environment = std::move(environment), .workingFolder = checkout};
  auto building = runQuiet({tool, "--build", buildFolderIn(checkout), "--target", "orrin"}, onLine, options);
  auto built = co_await std::move(building);
  if (auto ran = succeeded(built); !ran) co_return ran.failure();

  // The program must run and name the checkout's version.
  const std::string program = platform::joinPath(buildFolderIn(checkout), "src", platform::programFileName("orrin"));
  std::string said;
  std::vector<std::string> versionAsk{program, "--version"};
  auto asking = runQuiet(
      std::move(versionAsk), [&](std::string_view line) { said += line; }, options);
  auto asked = co_await std::move(asking);
  if (auto ran = succeeded(asked); !ran) co_return ran.failure();
  // Catches a program left over from an earlier version. Its lines were joined without separators,
  // and the version may stand anywhere in them.
  if (said.find(*version) == std::string::npos) {
    co_return Failure::invalid(fmt::format("{} says \"{}\", not version {}.", program, said, *version));
  }
  const std::string orrin = platform::joinPath(outputFolder, platform::programFileName("orrin"));
  const std::string windowed = platform::joinPath(outputFolder, platform::programFileName("orrin_quietw"));
  // Where programs carry no version resources, both names get the same bytes and the work ends in
  // this branch; the steps after it are for systems that keep them.
  if (!platform::programsKeepVersionResources()) {
    // The program's details are built in, and its windowed name is the same program.
    for (const std::string& target : {orrin, windowed}) {
      // Overwriting lets a repeated build replace the earlier programs. A failure at the second
      // target leaves the first already replaced.
      std::error_code error;
      fs::copy_file(util::pathOf(program), util::pathOf(target), fs::copy_options::overwrite_existing, error);
      if (error) co_return fileFailure(fmt::format("Could not copy {} to {}", program, target), error);
    }
    co_return programFiles().size();
  }
  std::error_code error;
  fs::copy_file(util::pathOf(program), util::pathOf(orrin), fs::copy_options::overwrite_existing, error);
  if (error) co_return fileFailure(fmt::format("Could not copy {} to {}", program, orrin), error);
  // The details are written to the copy, so the build folder's program stays as the build made it.
  if (auto described = co_await describeProgram(orrin, *version); !described) co_return described.failure();
  // Made from the finished orrin, so this must come after its copy. The windowed program is then
  // described in its own right, as a separate file with its own details.
  if (auto copied = copyWithSubsystem(orrin, windowed); !copied) co_return copied.failure();
  if (auto described = co_await describeProgram(windowed, *version); !described) co_return described.failure();
  co_return programFiles().size();
}

}  // namespace marrowgate
