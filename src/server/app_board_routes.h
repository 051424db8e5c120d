// The board app's routes of the board itself: the board as the app draws
// it, a stream of it at each change, the user's acts on cards, work and
// lanes, a screenshot the user sends, and the windows the user may capture.
// Every change goes through the board service.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/store/log.h"
#include "server/http_exchange.h"
#include "service/marrowgate_service.h"

namespace marrowgate {

class AppBoardRoutes {
 public:
  // How often an open window's stream looks for a change of the board.
  static constexpr std::chrono::milliseconds kChangeLook{50};
  // A comment on an otherwise quiet stream, so that a closed window is noticed.
  static constexpr std::chrono::seconds kKeepAlive{15};

  using LaunchStart = std::function<Result<std::string>(const Card&)>;
  // Without a way to start launches, a started launch card is only marked.
  AppBoardRoutes(MarrowgateService& service, Log log, LaunchStart startLaunch)
      : service_(service), log_(std::move(log)), startLaunch_(std::move(startLaunch)) {}

  // GET /app/api/board
  HttpResponse board() const;
  // GET /app/api/events
  boost::asio::awaitable<HttpResponse> changes(const HttpRequest& request) const;
  // POST /app/api/acts
  boost::asio::awaitable<HttpResponse> act(const HttpRequest& request) const;
  // POST /app/api/screenshots
  boost::asio::awaitable<HttpResponse> screenshot(const HttpRequest& request) const;
  // GET /app/api/windows
  HttpResponse windows() const;

 private:
  boost::asio::awaitable<HttpResponse> launched(const Card& card) const;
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
  LaunchStart startLaunch_;
  std::shared_ptr<DrawnBoard> drawn_ = std::make_shared<DrawnBoard>();
};

}  // namespace marrowgate
