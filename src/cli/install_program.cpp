// orrin_install (also orrin install): installs a release for the current
// user, or removes it with --uninstall.
#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "cli/common/arguments.h"
#include "cli/entry_routines.h"
#include "install/installer.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/single_instance.h"
#include "server/marrowgate_server.h"

namespace marrowgate::cli {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kUsage =
    "Usage: orrin_install [--from DIR] [--manifest FILE] [--checkout DIR] [--no-startup] [--no-pause]\n"
    "       orrin_install --uninstall [--remove-data] [--disconnect] [--no-pause]";

}  // namespace

// Refuses bad arguments, gets the running app and its server to end, and only then installs or
// uninstalls. The exit code is 0 when done or after help, 1 when Marrowgate is still running or
// that cannot be told, and 2 for an argument error or a failed install or uninstall.
asio::awaitable<int> runOrrinInstall(std::vector<std::string> arguments, Console& console) {
  CLI::App parser("", "orrin_install");
  setUsageLine(parser, std::string(kUsage));
  parser.set_help_flag("--help,-h", "Show this help.");
  InstallOptions options;
  bool uninstall = false, pause = true;
  std::vector<std::string> stray;
  // Collects positional words so that the check after parsing can name the first one. The empty
  // group keeps the option out of the help.
  parser.add_option("words", stray)->group("");
  parser
      .add_option("--from", options.from,
                  "The release folder, holding app and bin. By default, the one this program is in.")
      ->option_text("DIR");
  parser
      .add_option("--manifest", options.manifest,
                  "A signed release manifest. Only the app files it lists are copied, each checked against it.")
      ->option_text("FILE");
  parser
      .add_option("--checkout", options.checkout,
                  "The checkout this release was built in, which the app then updates from. Without it, the app "
                  "updates from published releases.")
      ->option_text("DIR");
  // disable_flag_override refuses a form such as --uninstall=false, so the flag can only be given
  // or left out.
  parser.add_flag("--uninstall", uninstall, "Remove Marrowgate, keeping the board, logs and registrations.")
      ->disable_flag_override();
  parser
      .add_flag("--remove-data", options.removeData,
                "With --uninstall, also delete the board, logs, screenshots and registrations.")
      ->disable_flag_override();
  parser
      .add_flag("--disconnect", options.disconnect,
                "With --uninstall, also remove what orrin connect added to Claude Code, without asking.")
      ->disable_flag_override();
  // On unless turned off; the negated names are listed with their flags.
  bool startupAsked = false, noStartup = false, pauseAsked = false, noPause = false;
  // This is on by default, so the positive flag exists to be accepted and listed in the help. Only
  // noStartup is read, so --no-startup wins over --startup in either order.
  parser.add_flag("--startup", startupAsked, "Start Marrowgate in the tray when you sign in.")->disable_flag_override();
  parser.add_flag("--no-startup", noStartup)->group("");
  parser.add_flag("--pause", pauseAsked, "In a console window of its own, wait for Enter at the end.")
      ->disable_flag_override();
  parser.add_flag("--no-pause", noPause)->group("");
  if (auto end = parseProgramArguments(parser, arguments, console)) co_return *end;
  options.startup = !noStartup;
  pause = !noPause;
  if (!stray.empty()) {
    console.err->writeln(fmt::format("Unexpected argument: {}\n\n{}", stray.front(), parser.help()));
    co_return 2;
  }

  const std::string verb = uninstall ? "uninstall" : "install";
  const InstallPlaces places = InstallPlaces::resolve(console.environment);
  InstallHost host = InstallHost::system(places);
  auto say = [&](std::string_view text) { console.out->writeln(fmt::format("{}: {}", verb, text)); };
  int code = 0;
  // Looked up first, because with a foreign folder neither the app nor the server may be asked to
  // end; whether they run could not be told.
  const auto foreign = platform::AppInstance::foreignFolder(kAppInstanceName);
  // A running window is asked to quit, as its own Quit would.
  bool running = false;
  if (!foreign && host.appRunning()) {
    auto asking = host.askAppToQuit();
    // askAppToQuit yields whether the app has quit, so running stays true only when it did not.
    running = !(co_await std::move(asking));
  }
  // So is a board server of the installed programs, which a headless
  // install started.
  const std::string server = platform::joinPath(places.store.binFolder(), platform::programFileName("orrin_serve"));
  bool serving = false;
  // Skipped while the window still runs, so that the refusal below can truly say that nothing was
  // changed. Only runs of the program in the store's own bin folder are asked to end.
  if (!foreign && !running) {
    auto ending = host.endProgramRuns(server);
    serving = !(co_await std::move(ending));
  }
  // At most one of the three conditions holds, since each later step is taken only when the
  // earlier ones left the way clear.
  if (foreign) {
    say(
        fmt::format("{} belongs to another user or is open to others, so whether Marrowgate runs cannot be told. "
                    "Remove it, or set XDG_RUNTIME_DIR to a folder of your own. Nothing was changed.",
                    *foreign));
    code = 1;
  } else if (serving) {
    say(
        fmt::format("The board server {} runs and did not end when asked. End it first, then run this again. "
                    "Nothing was changed.",
                    server));
    code = 1;
  } else if (running) {
    say("Marrowgate is running and did not quit when asked. Quit it first: choose Quit in its settings, or in the "
        "menu of its tray icon. Then run this again. Nothing was changed.");
    code = 1;
  } else {
    InstallContext context{console.environment,
                           places,
                           host,
                           platform::executablePath(nullptr),
                           appServerPort(console.environment),
                           say,
                           [&](std::string_view text) {
                             // Unlike say, this adds neither the verb nor a line end, and it
                             // flushes at once so that an unfinished line can be seen while the
                             // work or a question waits.
                             console.out->write(text);
                             console.flush();
                           }};
    // (Each await on a line of its own: GCC 12 mishandles an await inside
    // a conditional expression.)
    Result<Done> done = Done{};
    if (uninstall) {
      done = co_await uninstallRelease(options, context);
    } else {
      done = co_await installRelease(options, context);
    }
    // Only a failure is told here, with the verb before it, as in "uninstall: " and the message.
    if (!done) say(done.failure().message);
    code = done ? 0 : 2;
  }
  // Reached after refusals and failures too, so their text stays readable in a window that closes
  // with the program. Help and argument errors have returned before this. The flush has to come
  // before the wait, or the prompt might not be seen.
  if (pause && host.ownsConsoleWindow()) {
    console.out->writeln("\nPress Enter to close this window.");
    console.flush();
    host.waitForEnter();
  }
  co_return code;
}

}  // namespace marrowgate::cli
