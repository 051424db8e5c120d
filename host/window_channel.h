// The window channel "marrowgate/window" between the board app and the host,
// in the standard method-call encoding written as JSON: a call is
// {"method": name, "args": value}; a reply is [value] on success,
// [code, message, details] for an error, and null for a method the host does
// not know. The host calls the app the same way, expecting no reply.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace marrowgate::host {

inline constexpr std::string_view kWindowChannel = "marrowgate/window";

// The window messages the host forwards to the app as "message" calls,
// [id, first, second], with the ids the app knows them by.
namespace window_message {
inline constexpr std::uint32_t kActivate = 0x0006;  // [id, 1 when activated else 0, 0]
inline constexpr std::uint32_t kClose = 0x0010;
inline constexpr std::uint32_t kSettingChange = 0x001A;  // [id, 0, 1] for the colour scheme
inline constexpr std::uint32_t kDisplayChange = 0x007E;
inline constexpr std::uint32_t kHandOver = 0x8002;  // a second start
inline constexpr std::uint32_t kTrayBack = 0x8003;  // the tray came back
}  // namespace window_message

class WindowChannel {
 public:
  struct Host {
    std::function<std::uint64_t()> handle;  // the top-level window's id
    std::function<void()> close;            // asks the window to close
  };
  explicit WindowChannel(Host host) : host_(std::move(host)) {}

  // The reply to one call of the app, given exactly once.
  boost::json::value answer(const boost::json::value& call);

  bool docked() const { return docked_; }
  bool quitting() const { return quitting_; }

  // The script that delivers a call of the host to the app: an event named
  // after the channel, its detail the call.
  static std::string scriptFor(std::string_view method, const boost::json::value& args);
  static boost::json::value message(std::uint32_t id, std::int64_t first = 0, std::int64_t second = 0);

 private:
  Host host_;
  bool docked_ = false;
  bool quitting_ = false;
};

}  // namespace marrowgate::host
