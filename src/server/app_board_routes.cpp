#include "server/app_board_routes.h"

#include <charconv>

#include <fmt/format.h>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/value_from.hpp>

#include "core/release/base64.h"
#include "server/app_responses.h"
#include "server/board_view.h"
#include "server/local_answer.h"
#include "server/window_shots.h"
#include "service/api_shapes.h"
#include "service/arguments.h"
#include "util/json_write.h"

namespace marrowgate {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

constexpr std::string_view kTopic = "window";

}  // namespace

HttpResponse AppBoardRoutes::board() const {
  Result<SharedBoard> board = service_.boardFile().view();
  if (!board) return appFailure(board.failure());
  HttpResponse answer = jsonResponse(200, boardViewJson(**board, service_.now()));
  // Which board this is, so that a window that finds its port taken can
  // tell its own store's server from another's.
  answer.setHeader("x-marrowgate-board", service_.boardFile().store().path());
  return answer;
}

std::shared_ptr<const std::string> AppBoardRoutes::boardEvent(const SharedBoard& board) const {
  // Fresh enough for every window's times and forecasts: a board changes far
  // less often, and each change is drawn once, however many windows are open.
  constexpr std::chrono::seconds kRedrawAfter{1};
  const auto now = std::chrono::steady_clock::now();
  if (drawn_->board != board || !drawn_->event || now - drawn_->at >= kRedrawAfter) {
    drawn_->event = std::make_shared<const std::string>(
        streamEvent("board", util::writeJson(boardViewJson(*board, service_.now()))));
    drawn_->board = board;
    drawn_->at = now;
  }
  return drawn_->event;
}

// The board as it is, then again at each change, until the window closes:
// a board that cannot be read is told as a "failure" event, and the board
// follows once it is fixed.
asio::awaitable<HttpResponse> AppBoardRoutes::changes(const HttpRequest& request) const {
  if (!request.caller) co_return failureResponse(400, "invalid", "The changes of the board are sent as a stream.");
  asio::steady_timer pause(co_await asio::this_coro::executor);
  SharedBoard shown;
  std::string shownFailure;
  auto lastSent = std::chrono::steady_clock::now();
  for (bool first = true;; first = false) {
    auto now = std::chrono::steady_clock::now();
    bool due = first || now - lastSent >= AppBoardRoutes::kKeepAlive;
    Result<SharedBoard> board = service_.boardFile().view();
    std::shared_ptr<const std::string> next;
    if (board && (due || *board != shown)) {
      shown = *board;
      shownFailure.clear();
      next = boardEvent(*board);
    } else if (!board && (due || board.failure().message != shownFailure)) {
      shown.reset();
      shownFailure = board.failure().message;
      next = std::make_shared<const std::string>(streamEvent("failure", util::writeJson(failureJson(board.failure()))));
    }
    if (next) {
      if (!co_await request.caller->sendEvent(next)) break;
      lastSent = now;
    }
    if (request.caller->gone()) break;
    pause.expires_after(AppBoardRoutes::kChangeLook);
    co_await pause.async_wait(asio::use_awaitable);
  }
  HttpResponse ended;  // the stream ends with no further event
  co_return ended;
}

asio::awaitable<HttpResponse> AppBoardRoutes::act(const HttpRequest& request) const {
  JsonBody body;
  if (auto refused = readAppBody(request, body)) co_return *refused;
  Arguments arguments(body.value.get_object());
  auto name = arguments.string("act");
  if (!name) co_return appFailure(name.failure());
  const std::string& act = *name;

  // The acts go through the board service, the door of every change.
  if (auto cardAct = userCardActNamed(act)) {
    std::optional<std::string> option, text;
    if (*cardAct == UserCardAct::answer) {
      auto chosen = arguments.optionalString("option");
      if (!chosen) co_return appFailure(chosen.failure());
      auto typed = arguments.optionalString("text");
      if (!typed) co_return appFailure(typed.failure());
      option = *chosen;
      text = *typed;
    }
    auto id = arguments.string("card");
    if (!id) co_return appFailure(id.failure());
    auto acting = service_.actOnCard(*cardAct, *id, option, text);
    auto done = co_await std::move(acting);
    if (!done) co_return appFailure(done.failure());
    if (*cardAct == UserCardAct::start) co_return co_await launched(*done);
    co_return jsonResponse(200, json::object{{"card", cardJson(*done)}});
  }
  if (act == "dismiss_work") {
    auto id = arguments.string("work");
    if (!id) co_return appFailure(id.failure());
    auto dismissing = service_.dismissWorkAsStale(*id);
    auto done = co_await std::move(dismissing);
    if (!done) co_return appFailure(done.failure());
    co_return jsonResponse(200, json::object{{"work", done->id}, {"dismissed_at", *done->dismissedAt}});
  }
  if (act == "check") {
    auto id = arguments.string("session");
    if (!id) co_return appFailure(id.failure());
    auto asking = service_.askWhetherLive(*id);
    auto done = co_await std::move(asking);
    if (!done) co_return appFailure(done.failure());
    co_return jsonResponse(200, json::object{{"check", done->id}, {"items", json::value_from(done->items)}});
  }
  co_return failureResponse(400, "invalid", fmt::format("No act {}.", act));
}

// The windows the user may send a picture of, newest last.
HttpResponse AppBoardRoutes::windows() const {
  json::array list;
  for (const WindowChoice& window : windowChoices()) {
    list.push_back(
        json::object{{"handle", std::to_string(window.handle)}, {"title", window.title}, {"program", window.program}});
  }
  HttpResponse response = jsonResponse(200, json::object{{"windows", std::move(list)}});
  guardAppPage(response);
  return response;
}

// {"session", "note"} with "png": base64 for an image the user pasted or
// dropped, or the screenshot key took (with its "window_title"), or
// "window": the handle of a window to capture now.
asio::awaitable<HttpResponse> AppBoardRoutes::screenshot(const HttpRequest& request) const {
  JsonBody body;
  if (auto refused = readAppBody(request, body)) co_return *refused;
  Arguments arguments(body.value.get_object());
  auto session = arguments.string("session");
  if (!session) co_return appFailure(session.failure());
  auto note = arguments.optionalString("note");
  if (!note) co_return appFailure(note.failure());
  auto window = arguments.optionalString("window");
  if (!window) co_return appFailure(window.failure());
  ScreenshotSending sending{*session, "", "", note->value_or("")};
  if (*window) {
    std::uint64_t handle = 0;
    auto [end, error] =
        std::from_chars(window->value().data(), window->value().data() + window->value().size(), handle);
    if (error != std::errc() || end != window->value().data() + window->value().size()) {
      co_return failureResponse(400, "invalid", "\"window\" is a window's handle as the window list gives it.");
    }
    auto shot = captureWindow(handle);
    if (!shot) co_return appFailure(shot.failure());
    sending.png = std::move(shot.value().png);
    sending.windowTitle = std::move(shot.value().title);
  } else {
    auto encoded = arguments.string("png");
    if (!encoded) co_return appFailure(encoded.failure());
    auto png = decodeBase64(*encoded);
    if (!png) co_return failureResponse(400, "invalid", "The screenshot is not base64 text.");
    sending.png = std::move(*png);
    // The title of the window it shows, when the user's screenshot key took it.
    auto title = arguments.optionalString("window_title");
    if (!title) co_return appFailure(title.failure());
    sending.windowTitle = title->value_or("");
  }
  auto receiving = service_.receiveScreenshot(std::move(sending));
  auto sent = co_await std::move(receiving);
  if (!sent) co_return appFailure(sent.failure());
  co_return jsonResponse(200, json::object{{"screenshot", sent->id}, {"file", sent->file}});
}

// A start is recorded first, so that two windows never both run it; when the
// command cannot be started, the start is taken back and the user is told.
asio::awaitable<HttpResponse> AppBoardRoutes::launched(const Card& card) const {
  json::object answer{{"card", cardJson(card)}};
  if (!startLaunch_) co_return jsonResponse(200, answer);
  Result<std::string> where = startLaunch_(card);
  if (where) {
    log_.info(kTopic, fmt::format("started {} {}", card.id, *where));
    answer["runs"] = *where;
    co_return jsonResponse(200, answer);
  }
  const std::string id = card.id;
  auto takingBack = service_.takeBackStart(id);
  auto undone = co_await std::move(takingBack);
  log_.warn(kTopic, fmt::format("{} could not be started: {}{}", id, where.failure().message,
                                undone ? "" : " (its start stays: " + undone.failure().message + ")"));
  co_return appFailure(Failure{where.failure().kind, "The launch could not be started: " + where.failure().message});
}

}  // namespace marrowgate
