// The registrations orrin_register writes for the board app: how to reach a
// Claude Code session's messaging channel, one file per session in the
// store's sessions folder, private to the user (the token is a secret).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marrowgate::claude {

struct SessionRegistration {
  std::string file;  // the registration's own path
  std::string socket;
  std::string token;
  std::string cwd;
  std::string name;
  std::string at;
  std::string sessionId;  // Claude Code's session id, when the hook input gave one
  int claudePid = 0;      // the claude process, when its hook's environment gave it

  // The session has ended: its socket is gone, or its claude process is.
  bool ended() const;
};

// Every readable registration in the folder; files that are links, too
// large or not in the written shape are passed over.
std::vector<SessionRegistration> readSessionRegistrations(const std::string& folder);

// The newest registration of the claude process, if any.
std::optional<SessionRegistration> newestOfProcess(const std::vector<SessionRegistration>& registrations, int pid);

// The newest registration of a running claude process that has the socket
// open (as platform::processHoldsSocket tells), if any: the session whose
// Claude Code made the connection.
std::optional<SessionRegistration> sessionHoldingSocket(const std::vector<SessionRegistration>& registrations,
                                                        std::uint64_t socket);

// Deletes the registrations whose session has ended, and those another
// registration supersedes: the same socket under another name (Claude Code
// keeps its socket when /clear starts a new session id).
void pruneSessionRegistrations(const std::string& folder, std::string_view keptName, std::string_view keptSocket);

}  // namespace marrowgate::claude
