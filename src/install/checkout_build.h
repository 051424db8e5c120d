// Builds from a source checkout: the commit it is on (read without any
// version-control program), the build tool, and the builds of the app
// folder and of the programs, both through the project's own CMake build.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "platform/environment.h"

namespace marrowgate {

// The checkout's CMake build folder.
std::string buildFolderIn(const std::string& checkout);
// Where the app build leaves the app folder: the window host, its icon
// and the shipped skills.
std::string appBuildFolderIn(const std::string& checkout);
// Where the program build puts the program files.
std::string programsFolderIn(const std::string& checkout);

// The commit the checkout is on (40 or 64 lowercase hexadecimal digits),
// from .git (a folder, or a file naming one with its common folder), its
// HEAD, the references and packed-refs; nothing on any problem.
std::optional<std::string> readCheckoutCommit(const std::string& checkout);

// The first 7 characters, or the whole text when it has fewer than 8.
std::string shortCommit(std::string_view commit);

// The trimmed text of wicker-sdk.txt in the programs folder, when there
// and not empty.
std::optional<std::string> readRecordedWicker(const std::string& programsFolder);

// The build tool (cmake): MARROWGATE_WICKER, the recorded path, each entry
// of PATH, then WICKER_ROOT's bin; the first that is a file.
std::optional<std::string> findWicker(const platform::Environment& environment,
                                      const std::optional<std::string>& recorded);

// The configure arguments of the app build: the source and build folders,
// a release build, the commit when it can be read, and the checkout's
// release channel; or the failure of reading the channel.
Result<std::vector<std::string>> appBuildArguments(const std::string& checkout);

// The arguments that build the app folder once configured.
std::vector<std::string> appFolderBuildArguments(const std::string& checkout);

// The version the checkout's project names ("project(marrowgate VERSION
// x.y.z").
Result<std::string> readReleaseVersion(const std::string& checkout);

using BuildLine = std::function<void(std::string_view)>;

// Builds the programs with the tool (run in the environment) in the configured checkout, checks that
// the program runs and names the checkout's version, and puts it into the
// output folder as the release does (orrin and orrin_quietw); the number of
// program files the install then makes of them.
boost::asio::awaitable<Result<std::size_t>> buildPrograms(std::string tool, BuildLine onLine, std::string outputFolder,
                                                          std::string checkout, platform::Environment environment);

}  // namespace marrowgate
