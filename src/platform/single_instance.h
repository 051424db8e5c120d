// One desktop app per user session: the first start claims the instance and
// listens for later starts; a later start hands over to it (asking it to
// show itself) and ends.
#pragma once

#include <optional>
#include <string>

namespace marrowgate::platform {

class AppInstance {
 public:
  AppInstance(AppInstance&& other) noexcept;
  AppInstance& operator=(AppInstance&& other) noexcept;
  ~AppInstance();

  // Claims the instance named; nothing when another process holds it, or
  // when its folder is another user's or open to others (who could then
  // hold the claim for this user). A claim that cannot be made for want of
  // a folder still runs, as the only instance it can know of.
  static std::optional<AppInstance> claim(const std::string& name);
  // Whether an instance holds the claim now; true as well when that cannot
  // be told because the folder is another user's or open to others.
  static bool isHeld(const std::string& name);
  // The claim's folder, when it is another user's or open to others.
  static std::optional<std::string> foreignFolder(const std::string& name);
  // Asks the instance that holds the claim to show itself; false when it
  // could not be reached (it may still be starting).
  static bool handOver(const std::string& name);
  // Asks the instance that holds the claim to quit, as its own Quit does;
  // false when it could not be reached.
  static bool askToQuit(const std::string& name);

  // A descriptor that turns readable when a later start hands over; -1 when
  // hand-overs cannot be received.
  int handOverSignal() const { return listener_; }
  // What the later starts waiting asked for.
  struct Asked {
    bool show = false;
    bool quit = false;
  };
  // Takes the hand-overs waiting.
  Asked takeHandOvers();

 private:
  AppInstance(int lock, int listener) : lock_(lock), listener_(listener) {}
  int lock_ = -1;
  int listener_ = -1;
};

}  // namespace marrowgate::platform
