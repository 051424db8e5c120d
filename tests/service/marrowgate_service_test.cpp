/*
 * Runs the service against a real board file, log and image folder in a temporary directory. Most
 * calls go through the service and are driven to their end by runLoop; changes by others are made
 * beside it, through a separate BoardFile or by writing the file whole. The tests then compare the
 * returned value with the files, the log text and the board's write time, which shows whether a
 * call wrote at all. Tests that edit the first card or session rely on having made just one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/base/time_format.h"
#include "core/store/store_location.h"
#include "platform/paths.h"
#include "run_loop.h"
#include "service/marrowgate_service.h"
#include "temp_folder.h"

namespace marrowgate {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::runLoop;
using testing::TempFolder;

const std::string kPng("\x89PNG\r\n\x1a\n-png-body", 18);

class Service : public ::testing::Test {
 protected:
  TempFolder folder;
  // The order of these members matters: they are initialised as declared, so folder has to precede
  // the paths and the paths the service built from them.
  std::string boardPath = folder / "store/board.json";
  std::string logPath = folder / "home/marrowgate.log";
  MarrowgateService service{BoardFile(boardPath), Log(logPath), &DateTime::now, 5ms};

  // Reads the file anew on each call, so it sees lines added since the last one. A log not yet
  // made reads as empty text.
  std::string logText() const {
    std::ifstream in(logPath);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string imagesFolder() const { return folder / "store/images"; }
  std::size_t imageFiles() const {
    if (!fs::exists(imagesFolder())) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(imagesFolder()), fs::directory_iterator()));
  }
  // Replaces the whole file without going through the service, so a test can start from records
  // with old dates. The folder is made first because a stream does not create it.
  void writeBoard(std::string_view text) {
    fs::create_directories(folder / "store");
    std::ofstream(boardPath) << text;
  }
  // Uses its own BoardFile on the same path, as another process would, so the service has no part
  // in the change.
  Result<Done> changeBoard(std::function<Result<Board>(const Board&)> change) {
    return runLoop(BoardFile(boardPath).apply(std::move(change)));
  }
  // Returns the id made from project and name, which later calls pass as the session. A refused
  // registration has no value to return, so this is for names known to be good.
  std::string registered(std::string project = "Docs", std::string name = "Main") {
    return runLoop(service.registerSession({project, name, {}, {}, {}, {}})).value();
  }
  CardDraft question(const std::string& session) const {
    CardDraft draft;
    draft.kind = CardKind::question;
    draft.sessionId = session;
    draft.title = "Ship it?";
    draft.options = {"Yes: ship", "No"};
    return draft;
  }
};

TEST_F(Service, RegisterRefusesAnEmptySessionIdAndLogs) {
  // Two spaces count as empty. The refusal comes before anything is stored, so the board file does
  // not exist yet; the registration below is the first to make it.
  auto refused = runLoop(service.registerSession({"Docs", "Main", {}, {}, {}, std::string("  ")}));
  EXPECT_EQ(refused.failure(), Failure::invalid("A session id cannot be empty."));
  EXPECT_FALSE(fs::exists(boardPath));
  // The id is a cleaned form of both names: "The Docs Site" loses its article, is lower-cased and
  // hyphenated to docs-site, and "Main" becomes main.
  EXPECT_EQ(registered("The Docs Site", "Main"), "docs-site/main");
  EXPECT_NE(logText().find(" info service: registered docs-site/main\n"), std::string::npos) << logText();
}

TEST_F(Service, AddCardCopiesImagesAndCleansUpAfterRefusals) {
  std::string session = registered();
  std::string png = folder / "plate.png";
  std::ofstream(png, std::ios::binary) << kPng;

  // The first image is good and the second missing, so the count of 0 below shows that no copy of
  // the first stays behind.
  auto refusedImage = runLoop(service.addCard(question(session), {{png, "a"}, {folder / "missing.png", "b"}}));
  EXPECT_EQ(refusedImage.failure().message, "Image 2 was not found.");
  EXPECT_EQ(imageFiles(), 0u);

  CardDraft launch = question(session);
  launch.kind = CardKind::launch;  // without a command: the board refuses it after the copy
  auto refusedCard = runLoop(service.addCard(launch, {{png, "a"}}));
  EXPECT_EQ(refusedCard.failure().message, "A launch needs a command.");
  EXPECT_EQ(imageFiles(), 0u);

  auto added = runLoop(service.addCard(question(session), {{png, "a"}}));
  ASSERT_TRUE(added.ok()) << added.failure().message;
  EXPECT_EQ(imageFiles(), 1u);
  // The card holds a name relative to the store, such as images/ and a file name; storePathOf
  // resolves it from the board's path.
  EXPECT_TRUE(fs::exists(StoreLocation::storePathOf(boardPath, added->images[0].file)));
  EXPECT_NE(logText().find("service: added " + added->id), std::string::npos);

  // Removing the card takes its image file along. A second removal of the same id is a notFound
  // failure, not a silent success.
  auto removed = runLoop(service.removeCard(added->id));
  EXPECT_EQ(removed->id, added->id);
  EXPECT_EQ(imageFiles(), 0u);
  EXPECT_EQ(runLoop(service.removeCard(added->id)).failure().kind, FailureKind::notFound);
}

TEST_F(Service, WaitReturnsAtOnceForSettledOrUnknownCards) {
  std::string session = registered();
  Card card = runLoop(service.addCard(question(session), {})).value();
  EXPECT_EQ(runLoop(service.waitForCard("nope", 10s)).failure().kind, FailureKind::notFound);
  // A wait that runs out is a success that carries the card still open, not a failure; 0 ms
  // reaches that end at once.
  auto open = runLoop(service.waitForCard(card.id, 0ms));
  EXPECT_EQ((*open)->card.status, CardStatus::open);
  ASSERT_TRUE(changeBoard([&](const Board& b) {
                Board next = b;
                next.cards.edit()[0].status = CardStatus::answered;
                return next;
              }).ok());
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(runLoop(service.waitForCard(card.id, 10s)).value()->card.status, CardStatus::answered);
  // The wait was allowed 10 s, so ending within 1 s shows that the answered status ended it and
  // not the timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

// Runs the wait and, at the same time on the same loop, a writer that changes
// the board after a while: the way a user acts while an agent waits.
Result<CardWait> waitWhile(MarrowgateService& service, const std::string& card, const std::string& boardPath,
                           std::function<Result<Board>(const Board&)> change) {
  // One thread runs both coroutines, which take turns whenever one of them awaits. They hold
  // references to this function's locals, which is sound because run() returns only when both are
  // done; by then result has been filled.
  asio::io_context loop;
  std::optional<Result<CardWaitEnd>> result;
  asio::co_spawn(
      loop, [&]() -> asio::awaitable<void> { result.emplace(co_await service.waitForCard(card, 5s)); }, asio::detached);
  asio::co_spawn(
      loop,
      [&]() -> asio::awaitable<void> {
        // The 50 ms let the wait begin and read the unchanged board first, so the change arrives
        // in the middle of it.
        asio::steady_timer pause(loop, 50ms);
        co_await pause.async_wait(asio::use_awaitable);
        (void)co_await BoardFile(boardPath).apply(change);
      },
      asio::detached);
  loop.run();
  // Copies the CardWait out of its holder, so the caller can use the fields directly; a failure
  // passes through map unchanged.
  return result->map([](const CardWaitEnd& wait) { return *wait; });
}

TEST_F(Service, WaitEndsOnAnUpdateNoticeOrANewLiveCheck) {
  std::string session = registered();
  Card card = runLoop(service.addCard(question(session), {})).value();
  // Each wait may last 5 s; a change 50 ms in must end it long before.
  auto started = std::chrono::steady_clock::now();
  auto withNotice = waitWhile(service, card.id, boardPath, [](const Board& b) {
    Board next = b;
    next.updating = UpdateNotice{"u", formatIsoLocal(DateTime::now()), "", {}};
    return next;
  });
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "the wait did not end on the notice";
  ASSERT_TRUE(withNotice.ok());
  // The card is still open, so it was the notice that ended the wait, and the answer carries that
  // notice along.
  EXPECT_EQ(withNotice->card.status, CardStatus::open);
  ASSERT_TRUE(withNotice->updating);
  EXPECT_EQ(withNotice->updating->id, "u");

  // The notice would otherwise stay on the board and show up in the second answer, which has to
  // have none.
  ASSERT_TRUE(changeBoard([](const Board& b) { return b.clearUpdate(std::nullopt); }).ok());
  started = std::chrono::steady_clock::now();
  auto withCheck = waitWhile(service, card.id, boardPath, [&](const Board& b) {
    Board next = b;
    // The session had no check when this wait began, so check-2 is new to it. The check lists the
    // card being waited on.
    next.sessions.edit()[0].liveCheck = LiveCheck{"check-2", "", "", {card.id}, {}};
    return next;
  });
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "the wait did not end on the liveness check";
  ASSERT_TRUE(withCheck.ok());
  EXPECT_FALSE(withCheck->updating);
  EXPECT_EQ(withCheck->card.status, CardStatus::open);
}

TEST_F(Service, WaitKeepsWaitingThroughALiveCheckThatWasAlreadyThere) {
  std::string session = registered();
  Card card = runLoop(service.addCard(question(session), {})).value();
  // The same kind of check as in the test above, but on the board before the wait starts. It must
  // not end the wait, or an agent that asks again after a check would be sent back at once; so the
  // full 300 ms have to pass.
  ASSERT_TRUE(changeBoard([&](const Board& b) {
                Board next = b;
                next.sessions.edit()[0].liveCheck = LiveCheck{"check-1", "", "", {card.id}, {}};
                return next;
              }).ok());
  auto started = std::chrono::steady_clock::now();
  auto waited = runLoop(service.waitForCard(card.id, 300ms));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_EQ((*waited)->card.status, CardStatus::open);
}

TEST_F(Service, WaitIsCappedAtHalfAnHour) {
  std::string session = registered();
  Card card = runLoop(service.addCard(question(session), {})).value();
  // A clock that moves a minute each time it is read.
  DateTime fake = DateTime::now();
  int reads = 0;
  // A second service on the same board, with the false clock. The card was added through the
  // fixture's service, so reads counts just what this wait asks of the clock. The lambda holds
  // fake and reads by reference, and both outlive the service.
  MarrowgateService clocked(
      BoardFile(boardPath), Log(logPath),
      [&] {
        ++reads;
        fake.instant += 60s;
        return fake;
      },
      1ms);
  auto waited = runLoop(clocked.waitForCard(card.id, 2h));
  EXPECT_EQ((*waited)->card.status, CardStatus::open);
  // The bound allows two reads beyond the 30 rounds.
  EXPECT_LE(reads, 32);  // 30 minutes of one-minute rounds, not 120
}

TEST_F(Service, TakeUnreadCardsMarksThemSeenOnce) {
  std::string session = registered();
  Card card = runLoop(service.addCard(question(session), {})).value();
  // Taken after the card is added, so a later stamp could come only from takeNotices.
  auto stamp = fs::last_write_time(boardPath);
  EXPECT_TRUE(runLoop(service.takeNotices(session)).answers.empty());
  EXPECT_EQ(fs::last_write_time(boardPath), stamp);  // nothing to tell, nothing written

  ASSERT_TRUE(changeBoard([](const Board& b) {
                Board next = b;
                // The status alone is not what this edit sets: unread marks the card as still to
                // be told, and taking the notices clears it, which is why the second call below
                // comes back empty.
                next.cards.edit()[0].status = CardStatus::dismissed;
                next.cards.edit()[0].unread = true;
                return next;
              }).ok());
  auto told = runLoop(service.takeNotices(session)).answers;
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].id, card.id);
  EXPECT_TRUE(runLoop(service.takeNotices(session)).answers.empty());
  EXPECT_NE(logText().find("service: told " + session + " of " + card.id), std::string::npos);
}

TEST_F(Service, PruneSweepsStrayFilesWithoutWriting) {
  // Makes the board file exist, since last_write_time throws for a missing one. The new session is
  // too recent to be pruned.
  registered();
  fs::create_directories(imagesFolder());
  fs::create_directories(folder / "store/shots");
  auto old = fs::file_time_type::clock::now() - 48h;
  // The time is set after the temporary stream has closed, because the write itself would set it
  // to now.
  auto place = [&](const std::string& relative, fs::file_time_type when) {
    std::string path = folder / ("store/" + relative);
    std::ofstream(path) << "x";
    fs::last_write_time(path, when);
    return path;
  };
  // The first two are 48 h old, belong to no record and must go. The third is just as unclaimed
  // but new, and the fourth is old but not named like an image, so both stay.
  std::string stray = place("images/20250101-000000-aaaaaaaaaaaaaaaa.png", old);
  std::string strayShot = place("shots/old.png", old);
  std::string young = place("images/young.png", fs::file_time_type::clock::now());
  std::string otherName = place("images/not an image name.txt", old);
  auto stamp = fs::last_write_time(boardPath);

  auto counts = runLoop(service.prune(24h));
  ASSERT_TRUE(counts.ok());
  // The counts cover records on the board, so the two swept files do not appear in them and the
  // board file is left unwritten.
  EXPECT_EQ(counts->cards + counts->sessions + counts->projects + counts->work + counts->screenshots, 0u);
  EXPECT_EQ(fs::last_write_time(boardPath), stamp);
  EXPECT_FALSE(fs::exists(stray));
  EXPECT_FALSE(fs::exists(strayShot));
  EXPECT_TRUE(fs::exists(young));
  EXPECT_TRUE(fs::exists(otherName));
}

TEST_F(Service, PruneRemovesOldRecordsWithTheirFiles) {
  writeBoard(R"({"format":"marrowgate/1",
    "sessions":[{"id":"s","state":"gone","seen":"2020-01-01T00:00:00Z"}],
    "cards":[{"id":"c","from":"s","status":"finished","finished_at":"2020-01-01T00:00:00Z",
              "images":[{"file":"images/kept-by-card.png"}]}],
    "screenshots":[{"id":"p","session":"s","file":"shots/p.png","taken":"2020-01-01T00:00:00Z"}]})");
  fs::create_directories(imagesFolder());
  fs::create_directories(folder / "store/shots");
  // Both files are new, so the sweep for strays would leave them alone, as it leaves young.png in
  // the test above. They go because the card and the screenshot that name them go.
  std::ofstream(imagesFolder() + "/kept-by-card.png") << "x";
  std::ofstream(folder / "store/shots/p.png") << "x";
  auto counts = runLoop(service.prune(24h));
  EXPECT_EQ(counts->cards, 1u);
  EXPECT_EQ(counts->screenshots, 1u);
  EXPECT_EQ(counts->sessions, 1u);
  EXPECT_FALSE(fs::exists(imagesFolder() + "/kept-by-card.png"));
  EXPECT_FALSE(fs::exists(folder / "store/shots/p.png"));
  EXPECT_NE(logText().find("service: pruned 1 cards, 0 work items, 1 sessions, 0 projects, 1 screenshots"),
            std::string::npos);
}

TEST_F(Service, ClearUpdateNoticeAndScreenshots) {
  // Of the three, a and b belong to session s and c to t, and only b is marked delivered.
  writeBoard(R"({"format":"marrowgate/1","screenshots":[{"id":"a","session":"s","file":"shots/a.png"},
    {"id":"b","session":"s","delivered":"x"},{"id":"c","session":"t"}]})");
  auto stamp = fs::last_write_time(boardPath);
  EXPECT_TRUE(runLoop(service.clearUpdateNotice()).ok());
  EXPECT_EQ(fs::last_write_time(boardPath), stamp);
  // With true, delivered screenshots are left out, so s has just a; with no session and false, all
  // three are listed.
  EXPECT_EQ(service.screenshots("s", true)->size(), 1u);
  EXPECT_EQ(service.screenshots(std::nullopt, false)->size(), 3u);
  EXPECT_EQ(service.screenshotPath(service.screenshots("s", true)->front()),
            platform::joinPath(folder / "store", platform::nativeRelativePath("shots/a.png")));
  auto delivered = runLoop(service.markScreenshotDelivered("a"));
  EXPECT_TRUE(delivered->delivered);
  // Marking a as delivered leaves s with nothing undelivered.
  EXPECT_TRUE(service.screenshots("s", true)->empty());
}

TEST_F(Service, WorkChangesReturnTheItemAsWritten) {
  std::string session = registered();
  WorkDraft draft;
  draft.sessionId = session;
  draft.title = "Build";
  draft.kind = "build";
  WorkItem item = runLoop(service.startWork(draft)).value();
  // Only progress is named, so the other changes keep their default of unset.
  auto updated = runLoop(service.updateWork(item.id, WorkChanges{.progress = 0.5}));
  EXPECT_EQ(updated->progress, 0.5);
  auto finished = runLoop(service.finishWork(item.id, false, "done"));
  EXPECT_EQ(finished->state, WorkState::done);
  // The estimate goes by kind: the one finished build is its one sample.
  EXPECT_EQ(service.estimateWork("build")->samples, 1u);
  auto listed = service.work(session);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().item.words, "done");
  EXPECT_EQ(runLoop(service.beginWork("nope", std::nullopt, std::nullopt)).failure().kind, FailureKind::notFound);
}

}  // namespace
}  // namespace marrowgate
