// Writing to a Claude Code session through its messaging channel: a Unix
// socket that takes JSON lines, first {"type":"auth","token":...}, then
// {"type":"user","message":{"role":"user","content":...}}. It answers
// nothing; Claude Code queues the message for the session's next step and
// shows it to the model as sent by another Claude session.
#pragma once

#include <string>
#include <string_view>

#include "claude/session_registration.h"
#include "core/base/result.h"

namespace marrowgate::claude {

// Why the socket is not one of this user's own Claude Code sessions', or
// nothing when it is: an absolute path ending in ".sock", a socket of the
// user's own, alone in a folder named "cc-socks" or "cc-socks-{digits}" that
// is the user's and closed to everyone else.
std::optional<std::string> foreignSocketReason(const std::string& path);

enum class MessageDelivery {
  delivered,
  ended,    // nothing listens at the socket any more
  busy,     // the session took neither the connection nor the message now
  refused,  // not a socket of the user's own sessions: nothing was written
};

struct MessageSending {
  MessageDelivery delivery;
  std::string reason;  // for refused: why, in words
};

// The two lines sent for the text; the token goes nowhere else.
std::string messageLines(std::string_view token, std::string_view text);

// Sends the text as a user message; an error of the system is a failure.
Result<MessageSending> sendUserMessage(const SessionRegistration& registration, std::string_view text);

}  // namespace marrowgate::claude
