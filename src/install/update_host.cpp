/*
 * Fills an UpdateHost with operations that act on the real machine, so the updater reaches
 * processes, builds and installs through plain function members. The app build and the release
 * install go through one helper, which turns a quiet run into an exit code and passes output lines
 * to the callback it was given. Values such as the port and the version are read once, when the
 * host is made.
 */
#include "install/update_host.h"

#include "core/release/program_version.h"
#include "core/release/release_channel.h"
#include "platform/child_process.h"
#include "platform/paths.h"
#include "quiet/quiet_runner.h"
#include "server/marrowgate_server.h"

namespace marrowgate {

namespace asio = boost::asio;

namespace {

// Ten minutes, set on the release install alone; the app build keeps the default limit of
// QuietOptions.
constexpr std::chrono::seconds kInstallTimeLimit{600};

// The exit code of a run, or -1 when it could not run.
asio::awaitable<int> exitCodeOf(std::vector<std::string> arguments, BuildLine onLine, QuietOptions options) {
  auto running = runQuiet(std::move(arguments), std::move(onLine), std::move(options));
  auto ran = co_await std::move(running);
  co_return ran ? static_cast<int>(ran->exitCode) : -1;
}

}  // namespace

UpdateHost UpdateHost::system(const platform::Environment& environment, const StoreLocation& store) {
  UpdateHost host;
  host.waitForExit = [](int pid, std::chrono::milliseconds time) { return platform::waitForExit(pid, time); };
  // The lambda is a coroutine and reads its captured environment from the function object while it
  // runs, so the host must outlive a build it has started. The capture is a copy, which leaves the
  // caller's environment free to go.
  host.buildApp = [environment](std::string tool, std::string checkout, BuildLine onLine) -> asio::awaitable<int> {
    auto arguments = appBuildArguments(checkout);
    if (!arguments) {
      onLine(arguments.failure().message);
      co_return -1;
    }
    std::vector<std::string> configure = std::move(arguments).value();
    configure.insert(configure.begin(), tool);
    QuietOptions options{.environment = environment, .workingFolder = platform::joinPath(checkout, "app")};
    // The callback and the options go in as copies, because the build step below needs them again.
    auto configuring = exitCodeOf(std::move(configure), onLine, options);
    const int code = co_await std::move(configuring);
    if (code != 0) co_return code;
    std::vector<std::string> build = appFolderBuildArguments(checkout);
    build.insert(build.begin(), tool);
    auto building = exitCodeOf(std::move(build), onLine, options);
    co_return co_await std::move(building);
  };
  host.buildPrograms = [environment](std::string tool, std::string checkout, std::string folder, BuildLine onLine) {
    return marrowgate::buildPrograms(std::move(tool), std::move(onLine), std::move(folder), std::move(checkout),
                                     environment);
  };
  host.startApp = [](const std::string& program, const std::string& folder) {
    return startDetached({program}, folder).ok();
  };
  const std::string bin = store.binFolder();
  // The recorded path is read anew at each call, and the folder is kept as a string, so the store
  // need not live as long as the host.
  host.findWicker = [environment, bin] { return marrowgate::findWicker(environment, readRecordedWicker(bin)); };
  host.runReleaseInstall = [environment](std::string installer, std::vector<std::string> arguments, std::string folder,
                                         BuildLine onLine) -> asio::awaitable<int> {
    arguments.insert(arguments.begin(), std::move(installer));
    // The installer starts the new app, which outlives the run.
    QuietOptions options{.environment = environment,
                         .timeout = kInstallTimeLimit,
                         .workingFolder = std::move(folder),
                         .leaveDetached = true};
    auto installing = exitCodeOf(std::move(arguments), std::move(onLine), std::move(options));
    co_return co_await std::move(installing);
  };
  const auto& channel = builtReleaseChannel();
  host.publicKey = channel ? channel->publicKey() : "";
  host.version = std::string(kProgramVersion);
  host.port = appServerPort(environment);
  return host;
}

}  // namespace marrowgate
