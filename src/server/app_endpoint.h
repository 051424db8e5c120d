// The board app under "/app/": its files, the board as it draws it, a stream
// of the board's changes, the card images, and the user's acts written into
// the store through the same locked update as every other change.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/store/board_file.h"
#include "core/store/log.h"
#include "server/app_assets.h"
#include "server/http_exchange.h"
#include "server/local_answer.h"
#include "service/marrowgate_service.h"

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

// What the program serving the app gives it: the app's files, how a
// launch's command is started (yielding where it runs, in words), and the
// app's settings file (none: the app keeps no settings).
// What connecting Claude Code from the app reported.
struct ConnectReport {
  std::uint32_t exitCode = 0;
  std::vector<std::string> lines;
};

struct AppSupport {
  AppAssets assets{};
  std::function<Result<std::string>(const Card&)> startLaunch{};
  std::string settingsFile{};
  // The version of a later release staged for install, if any.
  std::function<std::optional<std::string>()> stagedRelease{};
  // Installs the staged release of that version: the app quits and comes
  // back updated. Only a program that can replace itself has it.
  std::function<boost::asio::awaitable<Result<Done>>(std::string version)> installRelease{};
  // The lanes the user can write to the agent of; only a program that
  // reaches Claude Code's sessions has them.
  std::function<std::vector<LaneChannel>()> laneChannels{};
  // Writes the user's words to the session of the lane's agent.
  std::function<MessageReport(const std::string& lane, const std::string& text)> messageLane{};
  // The checkout an installation made from one updates from, if so: such
  // an installation is never offered a published release.
  std::optional<std::string> checkout{};
  // Rebuilds the app and the programs from that checkout: the app quits
  // and comes back rebuilt.
  std::function<boost::asio::awaitable<Result<Done>>()> rebuildFromCheckout{};
  // Connects Claude Code to the board, as orrin connect does.
  std::function<boost::asio::awaitable<Result<ConnectReport>>()> connectClaude{};
};

class AppEndpoint {
 public:
  // How often an open window's stream looks for a change of the board.
  static constexpr std::chrono::milliseconds kChangeLook{50};
  // A comment on an otherwise quiet stream, so that a closed window is noticed.
  static constexpr std::chrono::seconds kKeepAlive{15};

  // The user's acts go through the service; the board is read through its
  // file, the present time is its clock's.
  AppEndpoint(MarrowgateService& service, Log log, AppSupport support)
      : service_(service), log_(std::move(log)), support_(std::move(support)) {}

  // A request whose path begins with "/app"; segments are the path's after it.
  boost::asio::awaitable<HttpResponse> answer(const HttpRequest& request, const std::vector<std::string>& segments);

 private:
  HttpResponse file(const std::string& path) const;
  HttpResponse image(const std::vector<std::string>& segments) const;
  HttpResponse launchLog(const std::vector<std::string>& segments) const;
  HttpResponse boardView() const;
  HttpResponse windows() const;
  std::optional<std::string> offeredRelease() const;
  HttpResponse release() const;
  boost::asio::awaitable<HttpResponse> installRelease(const HttpRequest& request) const;
  boost::asio::awaitable<HttpResponse> rebuild(const JsonBody& body) const;
  boost::asio::awaitable<HttpResponse> settings(const HttpRequest& request) const;
  boost::asio::awaitable<HttpResponse> connectClaude(const HttpRequest& request) const;
  boost::asio::awaitable<HttpResponse> changes(const HttpRequest& request) const;
  boost::asio::awaitable<HttpResponse> act(const HttpRequest& request) const;
  boost::asio::awaitable<HttpResponse> launched(const Card& card) const;
  boost::asio::awaitable<HttpResponse> screenshot(const HttpRequest& request) const;
  HttpResponse channels() const;
  HttpResponse message(const HttpRequest& request) const;
  // The board's event as the app draws it, drawn once for every open stream.
  std::shared_ptr<const std::string> boardEvent(const SharedBoard& board) const;

  // The last board drawn for the streams, and when.
  struct DrawnBoard {
    SharedBoard board;
    std::shared_ptr<const std::string> event;
    std::chrono::steady_clock::time_point at;
  };

  MarrowgateService& service_;
  Log log_;
  AppSupport support_;
  std::shared_ptr<DrawnBoard> drawn_ = std::make_shared<DrawnBoard>();
};

}  // namespace marrowgate
