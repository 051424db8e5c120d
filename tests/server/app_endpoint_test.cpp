// The board app's routes: what a foreign page cannot do, which files are
// handed out, and how an act's failure is answered.
#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "claude/claude_settings.h"
#include "core/store/app_settings.h"
#include "core/store/store_location.h"
#include "server_fixture.h"
#include "system/test_system.h"

namespace marrowgate::testing {
namespace {

// Makes the parent folders first and replaces any earlier content. The stream is a temporary,
// closed at the end of its statement, so the bytes are in the file before the next request reads
// it.
void put(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class AppRoutes : public ServerFixture {
 protected:
  // Posts one act as the app's page would. Passing nullopt sends the request with no content type
  // at all, which is a case of its own and not the JSON default.
  HttpResponse act(std::string body, std::optional<std::string> type = "application/json") {
    HttpRequest asked = request("POST", "/app/api/acts", std::move(body));
    asked.contentType = std::move(type);
    return send(std::move(asked));
  }
  // Names are compared exactly, capitals included. A missing header gives an empty string, so a
  // check for a value fails instead of crashing.
  std::string header(const HttpResponse& response, std::string_view name) {
    for (auto& [key, value] : response.headers) {
      if (key == name) return value;
    }
    return "";
  }
};

TEST_F(AppRoutes, WritesTakeOnlyJsonFromThisMachine) {
  ASSERT_EQ(tool("register", {{"project", "Docs"}, {"name", "Main"}}).at("session"), "docs/main");
  std::string check = R"({"act": "check", "session": "docs/main"})";
  // A form or plain text may be posted by any page: refused before anything is read.
  for (std::optional<std::string> type : {std::optional<std::string>(), std::optional<std::string>("text/plain"),
                                          std::optional<std::string>("application/x-www-form-urlencoded")}) {
    HttpResponse refused = act(check, type);
    EXPECT_EQ(refused.status, 415) << type.value_or("(none)");
  }
  // The type is right this time, so the 403 comes from the origin alone: the two checks stand
  // apart.
  HttpRequest foreign = request("POST", "/app/api/acts", check);
  foreign.contentType = "application/json";
  foreign.origin = "http://evil.example";
  EXPECT_EQ(send(foreign).status, 403);
  EXPECT_EQ(boardText().find("live_check"), std::string::npos);

  // A 400 and not a 415 shows that the type passed, in spite of its capitals and its charset
  // parameter, and that the act itself was turned down.
  EXPECT_EQ(act(check, "Application/JSON; charset=utf-8").status, 400);  // nothing open in the lane to check
  EXPECT_EQ(jsonOf(act(R"({"act": "fly"})")).at("error").at("message"), "No act fly.");
  EXPECT_EQ(jsonOf(act("[1]")).at("error").at("message"), "The body is not a JSON object.");
}

TEST_F(AppRoutes, ActFailuresKeepTheirKinds) {
  tool("register", {{"project", "Docs"}, {"name", "Main"}});
  // The store chooses the card's id, so the bodies below are put together around it. The copy is
  // needed because the tool's result is a temporary.
  std::string card(
      tool("add_card", {{"session", "docs/main"}, {"kind", "note"}, {"title", "Read me"}}).at("card").as_string());
  EXPECT_EQ(act(R"({"act": "dismiss", "card": ")" + card + R"("})").status, 200);
  // A different act on a closed card is a conflict, and its message names how the card was closed,
  // not what was asked now.
  HttpResponse again = act(R"({"act": "finish", "card": ")" + card + R"("})");
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(jsonOf(again).at("error").at("message").as_string(), "Card " + card + " was already dismissed.");
  EXPECT_EQ(act(R"({"act": "undo", "card": "nope"})").status, 404);
  // The card is already dismissed, yet the answer is 400 and not 409: a malformed option is
  // refused before the card's state matters.
  EXPECT_EQ(act(R"({"act": "answer", "card": ")" + card + R"(", "option": 3})").status, 400);
}

TEST_F(AppRoutes, AScreenshotOfAWindowNeedsAWindowOnTheScreen) {
  tool("register", {{"project", "Docs"}, {"name", "Main"}});
  // The window goes into the JSON as it stands, so callers bring their own quotes. That allows a
  // bare number to be sent as a wrong type.
  auto shot = [&](std::string window) {
    HttpRequest asked =
        request("POST", "/app/api/screenshots", R"({"session": "docs/main", "window": )" + window + "}");
    asked.contentType = "application/json";
    return send(std::move(asked));
  };
  // Without DISPLAY an X11 program finds no screen, so the list of windows is empty and even a
  // well-formed id names a window that is gone.
  testing::unsetVariable("DISPLAY");
  EXPECT_EQ(jsonOf(send(request("GET", "/app/api/windows", ""))), boost::json::parse(R"({"windows": []})"));
  HttpResponse gone = shot(R"("4194305")");
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(jsonOf(gone).at("error").at("message"), "That window is no longer on the screen.");
  // An id must be a string of decimal digits. The first case is the same id in hexadecimal,
  // 0x400001 being 4194305, and the last is the right number without its quotes.
  for (std::string bad : {R"("0x400001")", R"("-1")", R"("")", "4194305"}) {
    EXPECT_EQ(shot(bad).status, 400) << bad;
  }
  // None of the failed requests may leave a screenshot entry on the board.
  EXPECT_TRUE(boost::json::parse(boardText()).at("screenshots").as_array().empty());
}

TEST_F(AppRoutes, SettingsAreWrittenWholeKeepingWhatTheAppDoesNotKnow) {
  auto save = [&](std::string body) {
    HttpRequest asked = request("POST", "/app/api/settings", std::move(body));
    asked.contentType = "application/json";
    return send(std::move(asked));
  };
  const std::string file = folder_ / "settings.json";
  // Before anything is saved, the route answers with a default for each setting.
  EXPECT_EQ(jsonOf(send("GET", "/app/api/settings")),
            boost::json::parse(R"({"claude_config_folders": [], "muted_lanes": [], "sound": false, "dock": "plain"})"));

  // Full paths of folders, and the same as JSON strings.
  const std::string old = testing::rootPath("home/you/.claude-old"), work = testing::rootPath("home/you/.claude-work"),
                    srv = testing::rootPath("srv/claude");
  auto quoted = [](const std::string& path) { return "\"" + path + "\""; };
  // The window key is not among the settings the route returns, so it stands for another program's
  // data. The search below for "x": 1.5 also matches 1.50, so either spelling of the number
  // passes.
  put(file, R"({"window": {"x": 1.50}, "claude_config_folders": [)" + quoted(old) + "]}");
  // This change does not name the config folders, so the old one must still be in the reply.
  HttpResponse saved = save(R"({"muted_lanes": ["docs/main"], "sound": true, "dock": "beside"})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(jsonOf(saved), boost::json::parse(R"({"claude_config_folders": [)" + quoted(old) + R"(],
                                                  "muted_lanes": ["docs/main"], "sound": true, "dock": "beside"})"));
  // Unknown keys stay; the folders read as connecting reads them.
  EXPECT_NE(slurp(file).find(R"("x": 1.5)"), std::string::npos) << slurp(file);
  // A list that is named is replaced as a whole: the old folder is gone, while the lanes, the dock
  // and the sound saved before remain.
  ASSERT_EQ(save(R"({"claude_config_folders": [)" + quoted(work) + ", " + quoted(srv) + "]}").status, 200);
  EXPECT_EQ(claude::readClaudeConfigFoldersFile(file), (std::vector<std::string>{work, srv}));
  EXPECT_EQ(jsonOf(send("GET", "/app/api/settings")).at("muted_lanes"), boost::json::parse(R"(["docs/main"])"));
  // Each change leaves what it does not name.
  EXPECT_EQ(jsonOf(send("GET", "/app/api/settings")).at("dock"), "beside");
  EXPECT_EQ(readAppSettings(file).sound, true);

  struct Refused {
    std::string body;
    std::string message;
  };
  std::string nine;
  // The letters a to i make nine folders, one more than the 8 allowed, with a comma before each
  // but the first.
  for (char c = 'a'; c <= 'i'; ++c) nine += (nine.empty() ? "" : ",") + quoted(testing::rootPath(std::string(1, c)));
  // Two paths that differ only in capitals count as one folder. The message names the second, as
  // it was written.
  const std::string lower = testing::rootPath("srv/a"), upper = testing::rootPath("SRV/A");
  for (const Refused& refused : std::vector<Refused>{
           {R"({"claude_config_folders": ["relative/folder"]})",
            "\"relative/folder\" is not a full path of a folder on this machine."},
           {R"({"claude_config_folders": [)" + quoted(lower) + ", " + quoted(upper) + "]}",
            quoted(upper) + " is listed twice."},
           {R"({"claude_config_folders": [)" + nine + "]}", "At most 8 further config folders can be kept."},
           {R"({"muted_lanes": [""]})", "A muted lane is a session id of 1 to 200 characters."},
           {R"({"dock": "left"})", "dock is one of \"plain\", \"beside\" and \"above\"."},
       }) {
    HttpResponse answer = save(refused.body);
    EXPECT_EQ(answer.status, 400) << refused.body;
    EXPECT_EQ(jsonOf(answer).at("error").at("message").as_string(), refused.message);
  }
  // A file that is not settings is never overwritten.
  put(file, "{broken");
  // The change itself is valid, so the refusal comes from the file. The message names that file
  // and says what to do with it, and the broken text must stay byte for byte.
  HttpResponse kept = save(R"({"muted_lanes": []})");
  EXPECT_EQ(jsonOf(kept).at("error").at("message").as_string(),
            file + " is not a JSON object. The settings were not saved: fix or remove the file.");
  EXPECT_EQ(slurp(file), "{broken");
}

TEST_F(AppRoutes, OnlyTheStoresImagesAndLaunchOutputAreHandedOut) {
  put(folder_ / "images/a-1.png", "\x89PNG-bytes");
  // This file really exists, one level above the images folder. The 404 for the paths that climb
  // out to it below therefore comes from where it lies, not from its absence.
  put(folder_ / "secret.png", "not for the page");
  HttpResponse image = send("GET", "/app/images/a-1.png");
  EXPECT_EQ(image.status, 200);
  EXPECT_EQ(image.body, "\x89PNG-bytes");
  EXPECT_EQ(header(image, "Content-Type"), "image/png");
  EXPECT_EQ(header(image, "X-Content-Type-Options"), "nosniff");
  put(folder_ / "launches/20250307-140509-docs-main-1.log", "built 42\n");
  HttpResponse log = send("GET", "/app/launches/20250307-140509-docs-main-1.log");
  EXPECT_EQ(log.status, 200);
  EXPECT_EQ(log.body, "built 42\n");
  EXPECT_EQ(header(log, "Content-Type"), "text/plain; charset=utf-8");
  // Climbing out with an encoded or a plain slash, an unknown folder, a missing picture, the board
  // itself, a nested path and a wrong ending get the same 404, so the status does not tell a
  // forbidden file from a missing one.
  for (std::string target :
       {"/app/images/..%2Fsecret.png", "/app/images/../secret.png", "/app/shots/a-1.jpg", "/app/images/missing.png",
        "/app/board.json", "/app/images/a/b.png", "/app/launches/..%2Fsecret.png", "/app/launches/a.txt"}) {
    EXPECT_EQ(send("GET", target).status, 404) << target;
  }
}

// What stands in a log's or a picture's place never holds up the server: a
// huge file is read only as far as shown, a FIFO or a device not at all.
TEST_F(AppRoutes, HugeFilesAndFifosInTheStoreAreNeverReadWhole) {
  const std::string log = folder_ / "launches/20250307-140509-docs-main-2.log";
  // The file has to exist before resize_file can stretch it.
  put(log, "");
  {
    // 2 GB that take no room on the disk, then the last line of the run.
    std::filesystem::resize_file(log, 2ull << 30);
    std::ofstream(log, std::ios::binary | std::ios::app) << "the last line\n";
  }
  // Time is taken around the request alone. Reading all 2 GB would be likely to break the
  // one-second bound, while reading the end of the file stays far below it.
  const auto began = std::chrono::steady_clock::now();
  HttpResponse tail = send("GET", "/app/launches/20250307-140509-docs-main-2.log");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
  EXPECT_EQ(tail.status, 200);
  // Just the last 1,048,576 bytes are sent: the 14 bytes of the final line, and before them zeros
  // from the stretched part.
  EXPECT_EQ(tail.body.size(), 1u << 20);
  EXPECT_TRUE(tail.body.ends_with("the last line\n"));

  put(folder_ / "images/huge-1.png", "");
  std::filesystem::resize_file(folder_ / "images/huge-1.png", 2ull << 30);
  // A log can be shown by its end, but a part of a picture is of no use, so one this large is not
  // handed out at all.
  EXPECT_EQ(send("GET", "/app/images/huge-1.png").status, 404);

  // Opening a FIFO for reading normally blocks until a writer comes, and none comes here. A server
  // that simply opened it would hang, and this test with it.
  if (testing::posixSystem()) {
    ASSERT_TRUE(testing::makeNamedPipe(folder_ / "launches/20250307-140509-docs-main-3.log"));
    ASSERT_TRUE(testing::makeNamedPipe(folder_ / "images/fifo-1.png"));
    for (const char* target : {"/app/launches/20250307-140509-docs-main-3.log", "/app/images/fifo-1.png"}) {
      EXPECT_EQ(send("GET", target).status, 404) << target;
    }
  }
}

TEST_F(AppRoutes, WithoutTheBuiltInAppThePageSaysSo) {
  HttpResponse page = send("GET", "/app/");
  EXPECT_EQ(page.status, 404);
  EXPECT_EQ(jsonOf(page).at("error").at("message"), "The board app is not built into this program.");
  // The redirect to the path with the slash works even with no page behind it, and so does the
  // board's data route below: only the page depends on the built-in app.
  HttpResponse moved = send("GET", "/app");
  EXPECT_EQ(moved.status, 308);
  EXPECT_EQ(header(moved, "Location"), "/app/");
  HttpResponse view = send("GET", "/app/api/board");
  EXPECT_EQ(view.status, 200);
  EXPECT_TRUE(jsonOf(view).at("board").is_object());
}

// A key this build does not know, nested as deep as another program put
// it, is carried to the window with the rest, as orrin and REST read it.
TEST_F(AppRoutes, TheWindowSeesABoardWithUnknownKeysNestedDeep) {
  // Forty objects, one inside the other, go past the 32 levels that Boost.JSON allows by default.
  std::string deep = "1";
  for (int i = 0; i < 40; ++i) deep = "{\"k\":" + deep + "}";
  // The deep value is put in three places, in a session, in a card and on the board itself, since
  // each is read and carried along separately in the board's JSON.
  put(folder_ / "board.json",
      R"({"format":"marrowgate/1","sessions":[{"id":"docs/main","project":"docs","name":"Main","x_deep":)" + deep +
          R"(}],"cards":[{"id":"c-1","session":"docs/main","kind":"question","title":"Ship?",)"
          R"("options":["Yes","No"],"status":"open","x_deep":)" +
          deep + R"(}],"x_deep":)" + deep + "}");
  HttpResponse view = send("GET", "/app/api/board");
  ASSERT_EQ(view.status, 200) << view.body;
  // Within the reply the card's value lies under the reply, the board, the list and the card, 44
  // levels in all, so the limit is raised to 100 for reading it back.
  auto parsed = util::parseJson(view.body, {}, 100);
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  const auto& board = parsed.value.at("board");
  EXPECT_EQ(board.at("cards").at(0).at("title"), "Ship?");
  EXPECT_TRUE(board.at("x_deep").is_object());
  // The same board must also be readable through the REST route.
  EXPECT_EQ(send("GET", "/v1/cards?session=docs/main").status, 200);
}

TEST_F(AppRoutes, AStagedReleaseIsOfferedOnceThereIsOne_AndInstalledOnlyByTheWindow) {
  EXPECT_EQ(jsonOf(send("GET", "/app/api/release")),
            boost::json::parse(R"({"staged": null, "can_install": false, "checkout": null})"));
  // The server is already running, so the release has to be looked up again for each request for
  // the next reply to show it.
  stagedRelease_ = "0.3.0";
  EXPECT_EQ(jsonOf(send("GET", "/app/api/release")),
            boost::json::parse(R"({"staged": "0.3.0", "can_install": false, "checkout": null})"));
  // The version is the staged one, so nothing but the server's lack of an installer can cause the
  // refusal.
  HttpRequest install = request("POST", "/app/api/release", R"({"version": "0.3.0"})");
  install.contentType = "application/json";
  HttpResponse served = send(install);
  EXPECT_EQ(served.status, 404);
  EXPECT_EQ(jsonOf(served).at("error").at("message"),
            "This server cannot install updates: install them from the Marrowgate window.");

  // The window host's server can: it installs only the release offered.
  std::vector<std::string> asked;
  // The installer below returns this by reference, so a later post can be made to fail by changing
  // it. Both it and the list of versions are declared before the server, whose callbacks use them
  // until it is destroyed.
  Result<Done> outcome = Done{};
  MarrowgateServer window(
      BoardFile(folder_ / "board.json"), Log(folder_ / "marrowgate.log"), &DateTime::now,
      AppSupport{.updates = {.stagedRelease = [] { return std::optional<std::string>("0.3.0"); },
                             .installRelease = [&](std::string version) -> boost::asio::awaitable<Result<Done>> {
                               asked.push_back(version);
                               co_return outcome;
                             }}});
  auto post = [&](std::string body) {
    HttpRequest posted = request("POST", "/app/api/release", std::move(body));
    posted.contentType = "application/json";
    return runLoop(window.answer(std::move(posted)));
  };
  EXPECT_EQ(jsonOf(runLoop(window.answer(request("GET", "/app/api/release")))).at("can_install"), true);
  // Another version is a conflict and a body without one is malformed. Both must be stopped before
  // the installer is called, as the empty list then shows.
  HttpResponse other = post(R"({"version": "0.2.0"})");
  EXPECT_EQ(other.status, 409);
  EXPECT_EQ(jsonOf(other).at("error").at("message"), "Marrowgate 0.2.0 is not the release ready to install.");
  EXPECT_EQ(post("{}").status, 400);
  EXPECT_TRUE(asked.empty());
  HttpResponse begun = post(R"({"version": "0.3.0"})");
  // The status is 202 because the installation has been started, not finished.
  EXPECT_EQ(begun.status, 202);
  EXPECT_EQ(jsonOf(begun), boost::json::parse(R"({"installing": "0.3.0"})"));
  // The installer's own failure reaches the page with its message unchanged, as a 500.
  outcome = Failure::io("Could not start the updater: gone.");
  HttpResponse failed = post(R"({"version": "0.3.0"})");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(jsonOf(failed).at("error").at("message"), "Could not start the updater: gone.");
  // Two entries: the failed attempt reached the installer as well, and the two refused posts did
  // not.
  EXPECT_EQ(asked, (std::vector<std::string>{"0.3.0", "0.3.0"}));
}

TEST_F(AppRoutes, AnInstallationFromACheckoutIsOfferedItsRebuildAndNeverARelease) {
  std::vector<std::string> asked;
  // A staged release and a working installer are both supplied on purpose, so that the checkout
  // set below has something to win against.
  AppSupport support{.updates = {.stagedRelease = [] { return std::optional<std::string>("0.3.0"); },
                                 .installRelease = [&](std::string version) -> boost::asio::awaitable<Result<Done>> {
                                   asked.push_back(version);
                                   co_return Done{};
                                 }}};
  support.updates.checkout = "/src/marrowgate";
  support.updates.rebuildFromCheckout = [&]() -> boost::asio::awaitable<Result<Done>> {
    asked.push_back("rebuild");
    co_return Done{};
  };
  MarrowgateServer window(BoardFile(folder_ / "board.json"), Log(folder_ / "marrowgate.log"), &DateTime::now,
                          std::move(support));
  auto post = [&](std::string body) {
    HttpRequest posted = request("POST", "/app/api/release", std::move(body));
    posted.contentType = "application/json";
    return runLoop(window.answer(std::move(posted)));
  };
  // The checkout hides the release: staged is null although the callback offers 0.3.0, while
  // can_install is true because a rebuild is possible.
  EXPECT_EQ(jsonOf(runLoop(window.answer(request("GET", "/app/api/release")))),
            boost::json::parse(R"({"staged": null, "can_install": true, "checkout": "/src/marrowgate"})"));
  // The very version the callback offers is refused here, so hiding it in the reply is not the
  // only barrier.
  EXPECT_EQ(post(R"({"version": "0.3.0"})").status, 409);
  // The page must name the checkout it was shown; another path is a conflict, and the message
  // gives both.
  HttpResponse other = post(R"({"checkout": "/elsewhere"})");
  EXPECT_EQ(other.status, 409);
  EXPECT_EQ(jsonOf(other).at("error").at("message"), "This Marrowgate updates from /src/marrowgate, not /elsewhere.");
  HttpResponse begun = post(R"({"checkout": "/src/marrowgate"})");
  EXPECT_EQ(begun.status, 202);
  EXPECT_EQ(jsonOf(begun), boost::json::parse(R"({"rebuilding": "/src/marrowgate"})"));
  // One entry for the whole test: the refused posts started neither an installation nor a rebuild.
  EXPECT_EQ(asked, (std::vector<std::string>{"rebuild"}));
}

// The message box's routes: the lanes that can be written to, and the
// user's words passed on exactly, with the screenshot's path only when the
// user chose it; each outcome with its own status.
TEST_F(AppRoutes, AMessageGoesToTheLanesSessionAsTheUserWroteIt) {
  tool("register", {{"project", "Docs"}, {"name", "Main"}});
  std::vector<std::pair<std::string, std::string>> asked;
  // The callback below returns this by reference, so each later post gets the outcome set just
  // before it.
  MessageReport report{MessageOutcome::delivered, "Sent."};
  BoardFile board(folder_ / "board.json");
  MarrowgateServer window(
      board, Log(folder_ / "marrowgate.log"), &DateTime::now,
      AppSupport{.agents = {.laneChannels =
                                [] {
                                  // The flag says whether the lane's session has ended: false is
                                  // shown as "reachable", true as "ended", and the last member
                                  // becomes "since".
                                  return std::vector<LaneChannel>{{"docs/main", false, "t1"}, {"web/ui", true, "t0"}};
                                },
                            .messageLane =
                                [&](const std::string& lane, const std::string& text) {
                                  asked.emplace_back(lane, text);
                                  return report;
                                }}});
  auto post = [&](std::string body) {
    HttpRequest posted = request("POST", "/app/api/messages", std::move(body));
    posted.contentType = "application/json";
    return runLoop(window.answer(std::move(posted)));
  };
  EXPECT_EQ(jsonOf(runLoop(window.answer(request("GET", "/app/api/channels")))),
            boost::json::parse(R"({"lanes": {"docs/main": {"state": "reachable", "since": "t1"},
                                            "web/ui": {"state": "ended", "since": "t0"}}})"));

  // The blanks around the text are trimmed, the two spaces in front and the newline at the end.
  // Inside, nothing is altered or escaped, so the tags arrive as typed, and the reply repeats the
  // text that was sent.
  HttpResponse sent = post(R"({"session": "docs/main", "text": "  Stop, <b>the build</b> is broken\n"})");
  EXPECT_EQ(sent.status, 200);
  EXPECT_EQ(jsonOf(sent), boost::json::parse(R"({"state": "delivered", "message": "Sent.",
                                                 "sent": "Stop, <b>the build</b> is broken"})"));
  // The picture is stored through this server's own service, so its id is known to the routes. Its
  // 12 bytes are the eight of the PNG signature and "-png".
  auto shot = runLoop(window.service().receiveScreenshot(
      ScreenshotSending{"docs/main", std::string("\x89PNG\r\n\x1a\n-png", 12), "Terminal", ""}));
  ASSERT_TRUE(shot.ok()) << shot.failure().message;
  EXPECT_EQ(post(R"({"session": "docs/main", "text": "Look", "screenshot": ")" + shot->id + R"("})").status, 200);
  // The screenshot belongs to docs/main, so it cannot go along to another lane. The callback would
  // have reported success, so the 404 and the count of two below show that it was not called.
  EXPECT_EQ(post(R"({"session": "web/ui", "text": "Look", "screenshot": ")" + shot->id + R"("})").status, 404);
  ASSERT_EQ(asked.size(), 2u);
  // The path follows the user's words after a blank line, along with the window's title, so the
  // session can open the file itself.
  EXPECT_EQ(asked[1], (std::pair<std::string, std::string>(
                          "docs/main", "Look\n\nThe user's screenshot of \"Terminal\": " +
                                           StoreLocation::screenshotPathOf(folder_ / "board.json", shot->file))));

  // Text that is blank once trimmed, text of 16,001 characters and a missing text are refused
  // before anything is passed on.
  EXPECT_EQ(post(R"({"session": "docs/main", "text": " \n"})").status, 400);
  EXPECT_EQ(post(R"({"session": "docs/main", "text": ")" + std::string(16001, 'x') + R"("})").status, 400);
  EXPECT_EQ(post(R"({"session": "docs/main"})").status, 400);
  // What the callback reports decides the status, so the page can tell a lane that is unknown,
  // ended, busy or refusing from a plain failure.
  const std::vector<std::pair<MessageOutcome, int>> statuses = {{MessageOutcome::noSession, 404},
                                                                {MessageOutcome::ended, 410},
                                                                {MessageOutcome::busy, 503},
                                                                {MessageOutcome::refused, 403},
                                                                {MessageOutcome::failed, 500}};
  for (auto [outcome, status] : statuses) {
    report = {outcome, "Not sent."};
    HttpResponse answered = post(R"({"session": "docs/main", "text": "again"})");
    EXPECT_EQ(answered.status, status);
    EXPECT_EQ(jsonOf(answered).at("message"), "Not sent.");
  }
  // Two messages from before and one for each of the five outcomes; the three malformed posts add
  // none.
  EXPECT_EQ(asked.size(), 7u);
  // A server given no way to the sessions says so.
  EXPECT_EQ(send("GET", "/app/api/channels").status, 404);
}

}  // namespace
}  // namespace marrowgate::testing
