// orrin_update: replaces the running app with a staged release or a build
// of its checkout, holding the board server's port meanwhile.
#include <charconv>

#include <fmt/format.h>
#include <CLI/App.hpp>

#include "cli/common/arguments.h"
#include "cli/entry_routines.h"
#include "core/store/store_privacy.h"
#include "install/updater.h"

namespace marrowgate::cli {

namespace asio = boost::asio;

namespace {

// The whole text must be one positive number: "412" gives 412, while "412x", "0" and "-5" give
// nothing. Empty text fails too, which is how a missing --pid is caught.
std::optional<int> processIdOf(const std::string& text) {
  int pid = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

// Checks the arguments, then the store, and only then hands over to runUpdate. Bad arguments end
// with 2, a refused store with the code of its failure kind, and otherwise the update's own result
// is the exit code.
asio::awaitable<int> runOrrinUpdate(std::vector<std::string> arguments, Console& console) {
  CLI::App parser("Replaces the running Marrowgate app with a newer one.", "orrin_update");
  // The default wait is text, so it goes through the same conversion as a typed value.
  std::string pidText, waitText = "60";
  std::optional<std::string> store;
  UpdateOptions options;
  parser.set_help_flag("--help,-h", "Show this help.");
  parser.add_option("--pid", pidText, "The running app's process id. Required.")->option_text("PID");
  parser.add_option("--exe", options.exe, "The running app's program file. Required.")->option_text("FILE");
  parser.add_option("--checkout", options.checkout, "The checkout whose app folder is built. Required.")
      ->option_text("DIR");
  parser.add_option("--wait", waitText, "How long to wait for the app to close.")->option_text("SECONDS [60]");
  parser.add_option("--release-folder", options.releaseFolder, "A staged release to install instead of building.")
      ->option_text("DIR");
  parser.add_option("--commit", options.commit, "The only commit to build: the one a passing check marked ready.")
      ->option_text("COMMIT");
  parser.add_option("--notice", options.notice, "The app's update notice, removed when the update fails.")
      ->option_text("ID");
  addStoreOption(parser, store);
  if (auto end = parseProgramArguments(parser, arguments, console)) co_return *end;

  auto pid = processIdOf(pidText);
  auto wait = secondsFromArgument(waitText);
  // Equal has_value() results mean both sources or neither were given, and exactly one is needed.
  // A wait of 0 is accepted, a negative one is not.
  if (!pid || !wait || *wait < std::chrono::milliseconds::zero() || options.exe.empty() ||
      options.checkout.has_value() == options.releaseFolder.has_value()) {
    console.err->writeln(fmt::format(
        "--pid and --exe are required, with either --checkout or --release-folder; --pid is a process id and "
        "--wait a number of seconds.\n\n{}",
        parser.help()));
    co_return 2;
  }
  options.pid = *pid;
  options.wait = *wait;

  InstallPlaces places = InstallPlaces::resolve(console.environment);
  // The store chosen by --store has to be in place before the check below and before host and
  // context are built, since all of them use places.store.
  places.store = storeLocationOf(store, console);
  if (auto shared = refuseSharedStore(places.store); !shared) {
    console.err->writeln(shared.failure().message);
    co_return exitCodeOf(shared.failure().kind);
  }
  UpdateHost host = UpdateHost::system(console.environment, places.store);
  // Both callbacks flush after each line, so progress can be read while the update is still
  // running. The "update: " and "  | " prefixes keep the two kinds of text apart.
  UpdateContext context{console.environment,
                        places,
                        host,
                        [&](std::string_view text) {
                          console.out->writeln(fmt::format("update: {}", text));
                          console.flush();
                        },
                        [&](std::string_view text) {
                          console.out->writeln(fmt::format("  | {}", text));
                          console.flush();
                        },
                        console.clock};
  UpdateExit exit = co_await runUpdate(options, context);
  // The numeric values of UpdateExit are the process exit codes, so renumbering them changes what
  // callers of the program see.
  co_return static_cast<int>(exit);
}

}  // namespace marrowgate::cli
