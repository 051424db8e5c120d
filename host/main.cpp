// marrowgate: the desktop window of the board. One instance per user
// session; a second start hands over to the first and ends. The board
// server runs inside (or another process's is used), and the window holds
// the board app it serves, docked at the right edge of the screen.
//   marrowgate [--tray] [arguments for the app...]
#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glib-unix.h>

#include "board_server_thread.h"
#include "card_watch.h"
#include "core/release/base64.h"
#include "core/release/program_details.h"
#include "core/store/store_location.h"
#include "host_window.h"
#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/single_instance.h"
#include "screenshot_key.h"
#include "server/marrowgate_server.h"
#include "server/window_shots.h"
#include "settings_watch.h"
#include "system_theme.h"
#include "tray_icon.h"

namespace {

using namespace marrowgate;

// A call made on GTK's thread from any thread.
void postToGtk(std::function<void()> call) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(call)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The screenshot key: the window that had the focus, captured before the
// board's window comes over it, offered to be sent to a lane.
void offerScreenshotOf(host::HostWindow& window, std::uint64_t focused) {
  boost::json::object offer;
  if (focused == 0 || focused == window.handle()) {
    offer["problem"] = "Click the app to capture first, then press Ctrl+Shift+F12.";
  } else if (Result<WindowShot> shot = captureWindow(focused)) {
    offer["png"] = encodeBase64(shot->png);
    offer["title"] = shot->title;
  } else {
    offer["problem"] = shot.failure().message;
  }
  window.offerScreenshot(offer);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 1 && arguments.front() == "--version") {
    std::printf("%s\n", versionText("marrowgate").c_str());
    return 0;
  }
  bool tray = false;
  for (const std::string& argument : arguments) tray = tray || argument == "--tray";

  std::optional<platform::AppInstance> instance = platform::AppInstance::claim(kAppInstanceName);
  if (!instance) {
    // Another user who made the claim's folder could hold the claim for
    // this one: no second window is opened on a guess.
    if (auto folder = platform::AppInstance::foreignFolder(kAppInstanceName)) {
      std::fprintf(stderr,
                   "marrowgate: %s belongs to another user or is open to others, so whether Marrowgate already "
                   "runs cannot be told. Remove it, or set XDG_RUNTIME_DIR to a folder of your own.\n",
                   folder->c_str());
      return 1;
    }
    platform::AppInstance::handOver(kAppInstanceName);
    return 0;
  }

  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "marrowgate: no X display to open the window on (DISPLAY is not set or not reachable).\n");
    return 1;
  }
  // The window's class, by which the other programs of the system know it.
  gdk_set_program_class("MARROWGATE_WINDOW");

  auto window = std::make_unique<host::HostWindow>(tray, arguments);
  int exitCode = 0;
  // A page of the host's own tests in place of the board app.
  const platform::Environment environment = platform::processEnvironment();
  const std::optional<std::string> testPage = platform::nonEmptyVariable(environment, "MARROWGATE_HOST_TEST_PAGE");
  std::string boardOrigin;  // the board server's, once it serves
  host::BoardServerThread server(
      appServerPort(environment), postToGtk,
      [&window, &boardOrigin, testPage](std::string url) {
        boardOrigin = url.substr(0, url.find("/app/"));
        window->load(testPage.value_or(url));
      },
      [&window, &exitCode](std::string message) {
        // Said where the user looks, and kept there until the window is quit.
        std::fprintf(stderr, "marrowgate: the board cannot be served: %s\n", message.c_str());
        exitCode = 1;
        window->showMessage("The board cannot be served: " + message);
      },
      [] { gtk_main_quit(); });

  std::pair<platform::AppInstance*, host::HostWindow*> handOverParts(&*instance, window.get());
  if (instance->handOverSignal() >= 0) {
    g_unix_fd_add(
        instance->handOverSignal(), G_IO_IN,
        [](gint, GIOCondition, gpointer data) -> gboolean {
          auto* parts = static_cast<std::pair<platform::AppInstance*, host::HostWindow*>*>(data);
          auto asked = parts->first->takeHandOvers();
          if (asked.quit) {
            gtk_main_quit();
          } else if (asked.show) {
            parts->second->handOver();
          }
          return G_SOURCE_CONTINUE;
        },
        &handOverParts);
  }

  host::TrayIcon trayIcon(platform::folderOf(platform::executablePath(nullptr)),
                          {[&window] { window->visible() ? window->hide() : window->show(); }, [] { gtk_main_quit(); },
                           [&window] { window->forward(host::window_message::kTrayBack); }});

  host::ScreenshotKey screenshotKey([&window](std::uint64_t focused) { offerScreenshotOf(*window, focused); });
  if (!screenshotKey.grabbed()) {
    std::fprintf(stderr, "marrowgate: Ctrl+Shift+F12 is taken by another program: screenshots are sent from a lane.\n");
  }

  host::SystemTheme theme;

  const StoreLocation store = StoreLocation::resolve(environment);
  host::CardWatch cards(store, *window, boardOrigin, [&trayIcon](int count) { trayIcon.showWaiting(count); });
  host::SettingsWatch settings(store.settingsFile(), *window);

  gtk_main();
  return exitCode;
}
