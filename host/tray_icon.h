// The tray icon (a StatusNotifierItem): shows or hides the window and quits,
// and wears the count of what waits on the user. When the panel that shows it
// comes back (it restarted), the app is told.
#pragma once

#include <functional>
#include <string>

namespace marrowgate::host {

class TrayIcon {
 public:
  struct Acts {
    std::function<void()> toggle;  // show the window, or hide it when shown
    std::function<void()> quit;
    std::function<void()> cameBack;  // the panel shows the icon again
  };
  // iconFolder holds marrowgate.svg.
  TrayIcon(const std::string& iconFolder, Acts acts);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // The icon with a badge of the count (none at 0), the count beside it
  // where the panel shows labels, and in its title.
  void showWaiting(int count);

  struct Parts;

 private:
  Parts* parts_;
};

}  // namespace marrowgate::host
