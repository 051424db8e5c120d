// What the program serving the board app gives it beyond the board: the
// app's files, how a launch's command is started, the settings file, the
// updates it can make, and the way to the agents' Claude Code sessions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/board/card.h"
#include "server/app_assets.h"

namespace marrowgate {

// A lane whose agent's Claude Code session registered its messaging
// channel, and whether that session has ended.
struct LaneChannel {
  std::string lane;
  bool ended = false;
  std::string since;  // when the session registered
};

enum class MessageOutcome { delivered, noSession, ended, busy, refused, failed };

// What became of a message to a lane's session, in a sentence for the user.
struct MessageReport {
  MessageOutcome outcome;
  std::string sentence;
};

// What connecting Claude Code from the app reported.
struct ConnectReport {
  std::uint32_t exitCode = 0;
  std::vector<std::string> lines;
};

// The updates the program can make of itself: only the window host can,
// as it can quit and come back.
struct AppUpdates {
  // The version of a later release staged for install, if any.
  std::function<std::optional<std::string>()> stagedRelease{};
  // Installs the staged release of that version: the app quits and comes
  // back updated.
  std::function<boost::asio::awaitable<Result<Done>>(std::string version)> installRelease{};
  // The checkout an installation made from one updates from, if so: such
  // an installation is never offered a published release.
  std::optional<std::string> checkout{};
  // Rebuilds the app and the programs from that checkout: the app quits
  // and comes back rebuilt.
  std::function<boost::asio::awaitable<Result<Done>>()> rebuildFromCheckout{};
};

// The way to the agents' Claude Code sessions: only a program that reaches
// them has it.
struct AgentSessions {
  // The lanes the user can write to the agent of.
  std::function<std::vector<LaneChannel>()> laneChannels{};
  // Writes the user's words to the session of the lane's agent.
  std::function<MessageReport(const std::string& lane, const std::string& text)> messageLane{};
  // Connects Claude Code to the board, as orrin connect does.
  std::function<boost::asio::awaitable<Result<ConnectReport>>()> connectClaude{};
};

struct AppSupport {
  // None: "/app/" says that the app is not built in.
  AppAssets assets{};
  // Starts a launch card's command, yielding where it runs, in words.
  std::function<Result<std::string>(const Card&)> startLaunch{};
  // None: the app keeps no settings.
  std::string settingsFile{};
  AppUpdates updates{};
  AgentSessions agents{};
};

}  // namespace marrowgate
