/*
 * Sends a text to a Claude Code session over its local socket, once the path, the folder and the
 * socket have passed the checks in foreignSocketReason. Those checks come first because the lines
 * carry the session's token. The outcome of the send becomes a MessageDelivery, and only an error
 * of the system becomes a Failure.
 */
#include "claude/messaging_channel.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>
#include <boost/json/object.hpp>

#include "platform/local_socket.h"
#include "util/file_path.h"
#include "util/json_write.h"

namespace marrowgate::claude {

namespace json = boost::json;

namespace {

bool isSocketsFolderName(std::string_view name) {
  constexpr std::string_view kFolder = "cc-socks";
  if (name == kFolder) return true;
  // The least size is 10: eight characters, a dash and one digit. It keeps out "cc-socks-", whose
  // empty rest would pass the digit test, and keeps the index for the dash within the name.
  if (!name.starts_with(kFolder) || name.size() < kFolder.size() + 2 || name[kFolder.size()] != '-') return false;
  std::string_view digits = name.substr(kFolder.size() + 1);
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<std::string> foreignSocketReason(const std::string& path) {
  const std::filesystem::path socket = util::pathOf(path);
  // Comparing with the normal form turns away paths with "." or ".." parts, so the parent name
  // checked next is the folder the path leads to as written.
  bool plain = socket.is_absolute() && socket == socket.lexically_normal() && socket.extension() == ".sock";
  if (!plain) return "it is not an absolute path to a .sock file";
  if (!isSocketsFolderName(util::textOf(socket.parent_path().filename()))) {
    return "it is not in Claude Code's cc-socks folder";
  }
  platform::SocketFileFacts facts = platform::socketFileFacts(path);
  // The folder is judged before the socket, since whoever can write to the folder could replace
  // what is in it.
  if (!facts.folderIsPlainFolder) return "its folder is a link or not a folder";
  if (!facts.folderOwnedByUser) return "its folder belongs to another user";
  if (!facts.folderPrivateToUser) return "its folder is open to other users";
  if (!facts.exists) return std::nullopt;  // ended: told as such when sending
  if (!facts.isSocket) return "it is not a socket";
  if (!facts.ownedByUser) return "it belongs to another user";
  if (!facts.privateToUser) return "it is open to other users";
  return std::nullopt;
}

std::string messageLines(std::string_view token, std::string_view text) {
  // JSON strings carry line breaks escaped, so a text of several lines does not break the framing
  // by line.
  json::object auth{{"type", "auth"}, {"token", token}};
  json::object message{{"type", "user"}, {"message", json::object{{"role", "user"}, {"content", text}}}};
  return util::writeJson(auth) + "\n" + util::writeJson(message) + "\n";
}

Result<MessageSending> sendUserMessage(const SessionRegistration& registration, std::string_view text) {
  if (auto reason = foreignSocketReason(registration.socket)) {
    return MessageSending{MessageDelivery::refused, std::move(*reason)};
  }
  std::string error;
  switch (platform::sendToLocalSocket(registration.socket, messageLines(registration.token, text), error)) {
    case platform::SocketSend::sent: return MessageSending{MessageDelivery::delivered, ""};
    case platform::SocketSend::gone: return MessageSending{MessageDelivery::ended, ""};
    case platform::SocketSend::busy: return MessageSending{MessageDelivery::busy, ""};
    case platform::SocketSend::notOurs:
      return MessageSending{MessageDelivery::refused, "the process listening there runs as another user"};
    // Only this outcome leaves the switch, and the error text is used for it alone.
    case platform::SocketSend::failed: break;
  }
  return Failure::io(fmt::format("The message could not be written to the session's socket: {}", error));
}

}  // namespace marrowgate::claude
