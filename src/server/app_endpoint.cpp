#include "server/app_endpoint.h"

#include <charconv>

#include <fmt/format.h>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/value_from.hpp>

#include "core/release/base64.h"
#include "core/store/app_settings.h"
#include "core/store/store_location.h"
#include "platform/files.h"
#include "server/board_view.h"
#include "server/local_answer.h"
#include "server/request_guard.h"
#include "server/window_shots.h"
#include "service/api_shapes.h"
#include "service/arguments.h"
#include "util/json_write.h"
#include "util/text.h"

namespace marrowgate {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

constexpr std::string_view kTopic = "window";
// The most a message to an agent's session holds, in the app's characters.
constexpr std::size_t kLongestMessage = 16000;

// The app's own pages run only the app's own code, whatever a card holds.
constexpr std::string_view kContentPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

void guarded(HttpResponse& response) {
  response.setHeader("Content-Security-Policy", std::string(kContentPolicy));
  response.setHeader("X-Content-Type-Options", "nosniff");
  response.setHeader("Cache-Control", "no-cache");
}

HttpResponse failed(const Failure& failure) { return jsonResponse(httpStatusOf(failure.kind), failureJson(failure)); }

HttpResponse notFound(std::string_view what) {
  return failureResponse(404, "notFound", fmt::format("No route {}.", what));
}

// The JSON object of a write of the app, or the answer that refuses it.
std::optional<HttpResponse> readAppBody(const HttpRequest& request, JsonBody& body) {
  if (!declaresJson(request)) return failureResponse(415, "invalid", "The board app's writes take a JSON body.");
  body = readJsonBody(request);
  if (body.state == JsonBody::State::tooLarge) return bodyTooLargeResponse();
  if (body.state != JsonBody::State::value || !body.value.is_object()) {
    return failureResponse(400, "invalid", "The body is not a JSON object.");
  }
  return std::nullopt;
}

std::string event(std::string_view name, const std::string& data) {
  return fmt::format("event: {}\ndata: {}\n\n", name, data);
}

}  // namespace

asio::awaitable<HttpResponse> AppEndpoint::answer(const HttpRequest& request,
                                                  const std::vector<std::string>& segments) {
  if (segments.empty()) {
    HttpResponse moved;
    moved.status = 308;
    moved.setHeader("Location", "/app/");
    co_return moved;
  }
  if (segments[0] == "api" && segments.size() == 2) {
    if (segments[1] == "board" && request.method == "GET") co_return boardView();
    if (segments[1] == "windows" && request.method == "GET") co_return windows();
    if (segments[1] == "release" && request.method == "GET") co_return release();
    if (segments[1] == "release" && request.method == "POST") co_return co_await installRelease(request);
    if (segments[1] == "settings" && (request.method == "GET" || request.method == "POST")) {
      co_return co_await settings(request);
    }
    if (segments[1] == "events" && request.method == "GET") co_return co_await changes(request);
    if (segments[1] == "acts" && request.method == "POST") co_return co_await act(request);
    if (segments[1] == "screenshots" && request.method == "POST") co_return co_await screenshot(request);
    if (segments[1] == "channels" && request.method == "GET") co_return channels();
    if (segments[1] == "messages" && request.method == "POST") co_return message(request);
    if (segments[1] == "connect" && request.method == "POST") co_return co_await connectClaude(request);
  }
  if (request.method != "GET" && request.method != "HEAD") co_return notFound(request.method + " " + request.target);
  if (segments[0] == "images" || segments[0] == "shots") co_return image(segments);
  if (segments[0] == "launches") co_return launchLog(segments);
  if (segments.size() == 1) co_return file(segments[0]);
  co_return notFound(request.target);
}

HttpResponse AppEndpoint::file(const std::string& path) const {
  const AppAssets& assets = support_.assets;
  std::optional<AppAsset> asset = assets ? assets(path == "index.html" ? "" : path) : std::nullopt;
  if (!asset) {
    return assets ? notFound("/app/" + path)
                  : failureResponse(404, "notFound", "The board app is not built into this program.");
  }
  HttpResponse response;
  response.setHeader("Content-Type", std::string(asset->contentType));
  response.body = std::string(asset->body);
  guarded(response);
  return response;
}

// A card's image or a screenshot, by the names the board allows for them.
HttpResponse AppEndpoint::image(const std::vector<std::string>& segments) const {
  if (segments.size() != 2) return notFound("/app/" + segments[0]);
  const std::string relative = segments[0] + "/" + segments[1];
  bool safe = segments[0] == "images" ? CardImage::isImageFile(relative) : Screenshot::isSafeFile(relative);
  if (!safe) return notFound("/app/" + relative);
  // A regular file only, opened without blocking, of a size a picture has:
  // a FIFO or a huge file in its place must not hold up the server.
  constexpr std::size_t kLargestPicture = 64 << 20;
  std::string bytes;
  platform::FileStamp ignored;
  if (platform::readWholeFile(StoreLocation::storePathOf(service_.boardFile().store().path(), relative), bytes, ignored,
                              kLargestPicture)) {
    return notFound("/app/" + relative);
  }
  HttpResponse response;
  response.setHeader("Content-Type", relative.ends_with(".png") ? "image/png" : "image/jpeg");
  response.body = std::move(bytes);
  guarded(response);
  return response;
}

// The output of a launch that ran quietly, its last megabyte at most.
HttpResponse AppEndpoint::launchLog(const std::vector<std::string>& segments) const {
  constexpr std::size_t kLongestShown = 1 << 20;
  if (segments.size() != 2) return notFound("/app/launches");
  const std::string relative = "launches/" + segments[1];
  // A quiet launch's output, and its exit code once it ended.
  if (!util::isPlainFileName(relative, "launches/", 200, {".log", ".exit"})) return notFound("/app/" + relative);
  std::string bytes;
  if (platform::readFileTail(StoreLocation::storePathOf(service_.boardFile().store().path(), relative), kLongestShown,
                             bytes)) {
    return notFound("/app/" + relative);
  }
  HttpResponse response;
  response.setHeader("Content-Type", "text/plain; charset=utf-8");
  response.body = std::move(bytes);
  guarded(response);
  return response;
}

HttpResponse AppEndpoint::boardView() const {
  Result<SharedBoard> board = service_.boardFile().view();
  if (!board) return failed(board.failure());
  HttpResponse answer = jsonResponse(200, boardViewJson(**board, service_.now()));
  // Which board this is, so that a window that finds its port taken can
  // tell its own store's server from another's.
  answer.setHeader("x-marrowgate-board", service_.boardFile().store().path());
  return answer;
}

std::shared_ptr<const std::string> AppEndpoint::boardEvent(const SharedBoard& board) const {
  // Fresh enough for every window's times and forecasts: a board changes far
  // less often, and each change is drawn once, however many windows are open.
  constexpr std::chrono::seconds kRedrawAfter{1};
  const auto now = std::chrono::steady_clock::now();
  if (drawn_->board != board || !drawn_->event || now - drawn_->at >= kRedrawAfter) {
    drawn_->event =
        std::make_shared<const std::string>(event("board", util::writeJson(boardViewJson(*board, service_.now()))));
    drawn_->board = board;
    drawn_->at = now;
  }
  return drawn_->event;
}

// The board as it is, then again at each change, until the window closes:
// a board that cannot be read is told as a "failure" event, and the board
// follows once it is fixed.
asio::awaitable<HttpResponse> AppEndpoint::changes(const HttpRequest& request) const {
  if (!request.caller) co_return failureResponse(400, "invalid", "The changes of the board are sent as a stream.");
  asio::steady_timer pause(co_await asio::this_coro::executor);
  SharedBoard shown;
  std::string shownFailure;
  auto lastSent = std::chrono::steady_clock::now();
  for (bool first = true;; first = false) {
    auto now = std::chrono::steady_clock::now();
    bool due = first || now - lastSent >= kKeepAlive;
    Result<SharedBoard> board = service_.boardFile().view();
    std::shared_ptr<const std::string> next;
    if (board && (due || *board != shown)) {
      shown = *board;
      shownFailure.clear();
      next = boardEvent(*board);
    } else if (!board && (due || board.failure().message != shownFailure)) {
      shown.reset();
      shownFailure = board.failure().message;
      next = std::make_shared<const std::string>(event("failure", util::writeJson(failureJson(board.failure()))));
    }
    if (next) {
      if (!co_await request.caller->sendEvent(next)) break;
      lastSent = now;
    }
    if (request.caller->gone()) break;
    pause.expires_after(kChangeLook);
    co_await pause.async_wait(asio::use_awaitable);
  }
  HttpResponse ended;  // the stream ends with no further event
  co_return ended;
}

asio::awaitable<HttpResponse> AppEndpoint::act(const HttpRequest& request) const {
  JsonBody body;
  if (auto refused = readAppBody(request, body)) co_return *refused;
  Arguments arguments(body.value.get_object());
  auto name = arguments.string("act");
  if (!name) co_return failed(name.failure());
  const std::string& act = *name;

  // The acts go through the board service, the door of every change.
  if (auto cardAct = userCardActNamed(act)) {
    std::optional<std::string> option, text;
    if (*cardAct == UserCardAct::answer) {
      auto chosen = arguments.optionalString("option");
      if (!chosen) co_return failed(chosen.failure());
      auto typed = arguments.optionalString("text");
      if (!typed) co_return failed(typed.failure());
      option = *chosen;
      text = *typed;
    }
    auto id = arguments.string("card");
    if (!id) co_return failed(id.failure());
    auto acting = service_.actOnCard(*cardAct, *id, option, text);
    auto done = co_await std::move(acting);
    if (!done) co_return failed(done.failure());
    if (*cardAct == UserCardAct::start) co_return co_await launched(*done);
    co_return jsonResponse(200, json::object{{"card", cardJson(*done)}});
  }
  if (act == "dismiss_work") {
    auto id = arguments.string("work");
    if (!id) co_return failed(id.failure());
    auto dismissing = service_.dismissWorkAsStale(*id);
    auto done = co_await std::move(dismissing);
    if (!done) co_return failed(done.failure());
    co_return jsonResponse(200, json::object{{"work", done->id}, {"dismissed_at", *done->dismissedAt}});
  }
  if (act == "check") {
    auto id = arguments.string("session");
    if (!id) co_return failed(id.failure());
    auto asking = service_.askWhetherLive(*id);
    auto done = co_await std::move(asking);
    if (!done) co_return failed(done.failure());
    co_return jsonResponse(200, json::object{{"check", done->id}, {"items", json::value_from(done->items)}});
  }
  co_return failureResponse(400, "invalid", fmt::format("No act {}.", act));
}

// The windows the user may send a picture of, newest last.
HttpResponse AppEndpoint::windows() const {
  json::array list;
  for (const WindowChoice& window : windowChoices()) {
    list.push_back(
        json::object{{"handle", std::to_string(window.handle)}, {"title", window.title}, {"program", window.program}});
  }
  HttpResponse response = jsonResponse(200, json::object{{"windows", std::move(list)}});
  guarded(response);
  return response;
}

// The staged release the window offers: none to an installation made from
// a checkout, which updates by rebuilding it.
std::optional<std::string> AppEndpoint::offeredRelease() const {
  if (!support_.stagedRelease || support_.checkout) return std::nullopt;
  return support_.stagedRelease();
}

HttpResponse AppEndpoint::release() const {
  auto staged = offeredRelease();
  const bool canInstall =
      support_.checkout ? static_cast<bool>(support_.rebuildFromCheckout) : static_cast<bool>(support_.installRelease);
  return jsonResponse(200, json::object{{"staged", staged ? json::value(*staged) : json::value(nullptr)},
                                        {"can_install", canInstall},
                                        {"checkout", support_.checkout ? json::value(*support_.checkout) : nullptr}});
}

// POST {"version"}: installs the staged release the user saw offered; POST
// {"checkout"}: rebuilds from the checkout the user saw named.
asio::awaitable<HttpResponse> AppEndpoint::installRelease(const HttpRequest& request) const {
  JsonBody body;
  if (auto refused = readAppBody(request, body)) co_return *refused;
  if (body.value.get_object().contains("checkout")) co_return co_await rebuild(body);
  auto version = Arguments(body.value.get_object()).string("version");
  if (!version) co_return failed(version.failure());
  if (!support_.installRelease) {
    co_return failureResponse(404, "notFound",
                              "This server cannot install updates: install them from the Marrowgate window.");
  }
  if (offeredRelease() != *version) {
    co_return failureResponse(409, "conflict",
                              fmt::format("Marrowgate {} is not the release ready to install.", *version));
  }
  auto installing = support_.installRelease(*version);
  auto begun = co_await std::move(installing);
  if (!begun) co_return failed(begun.failure());
  log_.info("window", fmt::format("installing Marrowgate {}: the window quits and comes back", *version));
  co_return jsonResponse(202, json::object{{"installing", *version}});
}

asio::awaitable<HttpResponse> AppEndpoint::rebuild(const JsonBody& body) const {
  auto checkout = Arguments(body.value.get_object()).string("checkout");
  if (!checkout) co_return failed(checkout.failure());
  if (!support_.checkout || !support_.rebuildFromCheckout) {
    co_return failureResponse(404, "notFound", "This Marrowgate is not installed from a checkout.");
  }
  if (*support_.checkout != *checkout) {
    co_return failureResponse(409, "conflict",
                              fmt::format("This Marrowgate updates from {}, not {}.", *support_.checkout, *checkout));
  }
  auto rebuilding = support_.rebuildFromCheckout();
  auto begun = co_await std::move(rebuilding);
  if (!begun) co_return failed(begun.failure());
  log_.info("window", fmt::format("rebuilding from the checkout {}: the window quits and comes back", *checkout));
  co_return jsonResponse(202, json::object{{"rebuilding", *checkout}});
}

// Connects Claude Code as orrin connect does; 200 with what it said whether
// it connected or not, so that the user reads why.
asio::awaitable<HttpResponse> AppEndpoint::connectClaude(const HttpRequest& request) const {
  JsonBody body;
  if (auto refused = readAppBody(request, body)) co_return *refused;
  if (!support_.connectClaude) {
    co_return failureResponse(404, "notFound", "This server cannot connect Claude Code: run orrin connect.");
  }
  auto connecting = support_.connectClaude();
  auto report = co_await std::move(connecting);
  if (!report) co_return failed(report.failure());
  log_.info(kTopic, fmt::format("connect to Claude Code ended with {}", report->exitCode));
  co_return jsonResponse(200, json::object{{"connected", report->exitCode == 0},
                                           {"exit_code", report->exitCode},
                                           {"lines", json::value_from(report->lines)}});
}

namespace {

json::object settingsJson(const AppSettings& settings) {
  return json::object{{"claude_config_folders", json::value_from(settings.claudeConfigFolders)},
                      {"muted_lanes", json::value_from(settings.mutedLanes)},
                      {"sound", settings.sound},
                      {"dock", dockModeName(settings.dock)}};
}

}  // namespace

// GET: the app's settings. POST {"claude_config_folders"?, "muted_lanes"?,
// "sound"?, "dock"?}: each given replaces the kept one; the settings as
// written.
asio::awaitable<HttpResponse> AppEndpoint::settings(const HttpRequest& request) const {
  if (support_.settingsFile.empty()) co_return failureResponse(404, "notFound", "This server keeps no app settings.");
  if (request.method == "GET") co_return jsonResponse(200, settingsJson(readAppSettings(support_.settingsFile)));
  JsonBody body;
  if (auto refused = readAppBody(request, body)) co_return *refused;
  Arguments arguments(body.value.get_object());
  auto folders = arguments.optionalStrings("claude_config_folders");
  if (!folders) co_return failed(folders.failure());
  auto muted = arguments.optionalStrings("muted_lanes");
  if (!muted) co_return failed(muted.failure());
  auto sound = arguments.optionalFlag("sound");
  if (!sound) co_return failed(sound.failure());
  auto dockName = arguments.optionalString("dock");
  if (!dockName) co_return failed(dockName.failure());
  std::optional<DockMode> dock;
  if (*dockName) {
    dock = dockModeNamed(**dockName);
    if (!dock) co_return failureResponse(400, "invalid", "dock is one of \"plain\", \"beside\" and \"above\".");
  }
  AppSettingsChange change{std::move(folders).value(), std::move(muted).value(), *sound, dock};
  auto written = co_await changeAppSettings(support_.settingsFile, std::move(change));
  if (!written) co_return failed(written.failure());
  log_.info(kTopic, "settings saved");
  co_return jsonResponse(200, settingsJson(*written));
}

// {"session", "note"} with "png": base64 for an image the user pasted or
// dropped, or the screenshot key took (with its "window_title"), or
// "window": the handle of a window to capture now.
asio::awaitable<HttpResponse> AppEndpoint::screenshot(const HttpRequest& request) const {
  JsonBody body;
  if (auto refused = readAppBody(request, body)) co_return *refused;
  Arguments arguments(body.value.get_object());
  auto session = arguments.string("session");
  if (!session) co_return failed(session.failure());
  auto note = arguments.optionalString("note");
  if (!note) co_return failed(note.failure());
  auto window = arguments.optionalString("window");
  if (!window) co_return failed(window.failure());
  ScreenshotSending sending{*session, "", "", note->value_or("")};
  if (*window) {
    std::uint64_t handle = 0;
    auto [end, error] =
        std::from_chars(window->value().data(), window->value().data() + window->value().size(), handle);
    if (error != std::errc() || end != window->value().data() + window->value().size()) {
      co_return failureResponse(400, "invalid", "\"window\" is a window's handle as the window list gives it.");
    }
    auto shot = captureWindow(handle);
    if (!shot) co_return failed(shot.failure());
    sending.png = std::move(shot.value().png);
    sending.windowTitle = std::move(shot.value().title);
  } else {
    auto encoded = arguments.string("png");
    if (!encoded) co_return failed(encoded.failure());
    auto png = decodeBase64(*encoded);
    if (!png) co_return failureResponse(400, "invalid", "The screenshot is not base64 text.");
    sending.png = std::move(*png);
    // The title of the window it shows, when the user's screenshot key took it.
    auto title = arguments.optionalString("window_title");
    if (!title) co_return failed(title.failure());
    sending.windowTitle = title->value_or("");
  }
  auto receiving = service_.receiveScreenshot(std::move(sending));
  auto sent = co_await std::move(receiving);
  if (!sent) co_return failed(sent.failure());
  co_return jsonResponse(200, json::object{{"screenshot", sent->id}, {"file", sent->file}});
}

// A start is recorded first, so that two windows never both run it; when the
// command cannot be started, the start is taken back and the user is told.
asio::awaitable<HttpResponse> AppEndpoint::launched(const Card& card) const {
  json::object answer{{"card", cardJson(card)}};
  if (!support_.startLaunch) co_return jsonResponse(200, answer);
  Result<std::string> where = support_.startLaunch(card);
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
  co_return failed(Failure{where.failure().kind, "The launch could not be started: " + where.failure().message});
}

// The lanes whose agent can be written to: {"lanes": {lane: {"state":
// "reachable" or "ended", "since"}}}. Neither socket nor token leaves.
HttpResponse AppEndpoint::channels() const {
  if (!support_.laneChannels) {
    return failureResponse(404, "notFound", "This server cannot reach Claude Code's sessions.");
  }
  json::object lanes;
  for (const LaneChannel& channel : support_.laneChannels()) {
    lanes[channel.lane] = json::object{{"state", channel.ended ? "ended" : "reachable"}, {"since", channel.since}};
  }
  return jsonResponse(200, json::object{{"lanes", std::move(lanes)}});
}

// {"session", "text", "screenshot"?}: the user's words to the session of the
// lane's agent, exactly as written, and when the user chose it, the path of
// the lane's screenshot of that id on a line of its own. The answer says
// what became of it and gives the text sent.
HttpResponse AppEndpoint::message(const HttpRequest& request) const {
  if (!support_.messageLane) {
    return failureResponse(404, "notFound", "This server cannot reach Claude Code's sessions.");
  }
  JsonBody body;
  if (auto refused = readAppBody(request, body)) return *refused;
  Arguments arguments(body.value.get_object());
  auto session = arguments.string("session");
  if (!session) return failed(session.failure());
  auto text = arguments.string("text");
  if (!text) return failed(text.failure());
  auto screenshotId = arguments.optionalString("screenshot");
  if (!screenshotId) return failed(screenshotId.failure());
  std::string sent(util::trim(*text));
  if (*screenshotId) {
    Result<Board> board = service_.boardFile().read();
    if (!board) return failed(board.failure());
    auto shot = std::find_if(board->screenshots.begin(), board->screenshots.end(),
                             [&](const Screenshot& s) { return s.id == **screenshotId && s.session == *session; });
    if (shot == board->screenshots.end()) {
      return failureResponse(404, "notFound", "That screenshot is no longer on the lane, so nothing was sent.");
    }
    sent += "\n\nThe user's screenshot";
    if (!shot->windowTitle.empty()) sent += fmt::format(" of \"{}\"", shot->windowTitle);
    sent += ": " + StoreLocation::screenshotPathOf(service_.boardFile().store().path(), shot->file);
  }
  if (util::utf16Length(sent) > kLongestMessage) {
    return failureResponse(400, "invalid", fmt::format("A message holds at most {} characters.", kLongestMessage));
  }
  MessageReport report = support_.messageLane(*session, sent);
  constexpr int kStatus[] = {200, 404, 410, 503, 403, 500};
  constexpr std::string_view kState[] = {"delivered", "no_session", "ended", "busy", "refused", "failed"};
  auto index = static_cast<std::size_t>(report.outcome);
  log_.info(kTopic, fmt::format("message to {}: {}", *session, kState[index]));
  json::object answer{{"state", kState[index]}, {"message", report.sentence}, {"sent", sent}};
  return jsonResponse(kStatus[index], std::move(answer));
}

}  // namespace marrowgate
