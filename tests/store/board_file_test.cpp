/*
 * Runs a board file's reads, updates and locking against real files and checks both the returned
 * result and what is left on disk. The tests work in temporary folders, most of them changing the
 * board through registerOne, which drives the coroutine to its end with runLoop. Competing writers
 * are played by a lock file left behind, by helper processes, or by a second BoardFile on the same
 * path. Where several tasks must overlap inside one process, runSideBySide puts them on a single
 * event loop. Expected values follow from the writes made before them, so the order of steps
 * within a test matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "board_file_fixture.h"
#include "core/store/board_file.h"
#include "platform/files.h"
#include "run_loop.h"
#include "temp_folder.h"
#include "util/json_parse.h"
#include "util/json_write.h"

namespace marrowgate {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing;

// A board that was never written and one holding nothing but whitespace both read without failure,
// so a first use needs no prepared file.
TEST(BoardFileRead, MissingOrBlankIsTheEmptyBoard) {
  TempFolder folder;
  BoardFile file(folder / "board.json");
  EXPECT_TRUE(file.read()->sessions.empty());
  writeText(folder / "board.json", "  \n\r\n\t ");
  EXPECT_TRUE(file.read().ok());
}

TEST(BoardFileRead, RefusesWhatIsNotABoard) {
  TempFolder folder;
  const std::string path = folder / "board.json";
  struct Row {
    std::string_view text;
    FailureKind kind;
    std::string_view start;
  };
  // The kind depends on how far reading gets. The bytes ff fe can't occur in UTF-8 and give io,
  // while text that breaks off, isn't an object or names an unknown format gives unreadable.
  for (Row row : {Row{"\xff\xfe{}", FailureKind::io, "The store could not be read ("},
                  Row{"{\"format\": ", FailureKind::unreadable, "The store could not be read ("},
                  Row{"[1]", FailureKind::unreadable, "The store is not a JSON object."},
                  Row{R"({"format":"marrowgate/9"})", FailureKind::unreadable,
                      "The store has an unknown format: marrowgate/9."}}) {
    writeText(path, row.text);
    auto board = BoardFile(path).read();
    ASSERT_FALSE(board.ok()) << row.text;
    EXPECT_EQ(board.failure().kind, row.kind);
    EXPECT_TRUE(board.failure().message.starts_with(row.start)) << board.failure().message;
    // An update refuses it too, and leaves the file as it was.
    auto updated = registerOne(BoardFile(path), "s");
    // An update has to read the board before it can change it, so it ends with the very failure
    // the read gave. The bytes are compared as well, since replacing an unreadable board with an
    // empty one would destroy data.
    EXPECT_EQ(updated.failure(), board.failure());
    EXPECT_EQ(readText(path), row.text);
  }
  fs::remove(path);
  // resize_file needs an existing file, so the comma expression first creates an empty one and
  // then yields its path. The new size is 64 * 1,048,576 + 1 = 67,108,865 bytes, one past the
  // limit, and the failure must name the size rather than the content.
  fs::resize_file((writeText(path, ""), path), (64 << 20) + 1);
  EXPECT_EQ(BoardFile(path).read().failure(),
            Failure::io("The store could not be read (" + path + "): it is larger than 64 MiB"));
}

// Neither deep nor deep/er exists beforehand; the first write has to create both.
TEST(BoardFileUpdate, CreatesFolderAndWritesTheStoredForm) {
  TempFolder folder;
  const std::string path = folder / "deep/er/board.json";
  ASSERT_TRUE(registerOne(BoardFile(path), "s").ok());
  std::string text = readText(path);
  // The exact layout is pinned: one space of indent per level, the format key first, and a single
  // newline at the end.
  EXPECT_TRUE(text.starts_with("{\n \"format\": \"marrowgate/1\",\n \"projects\": [\n  {\n   \"id\": \"p\",")) << text;
  EXPECT_TRUE(text.ends_with("\n \"screenshots\": []\n}\n")) << text;
  EXPECT_FALSE(text.ends_with("\n\n"));
  EXPECT_FALSE(fs::exists(path + ".lock"));
  EXPECT_TRUE(strayTemporaries(folder / "deep/er").empty());
}

TEST(BoardFileUpdate, KeepsUnknownKeysInPlace) {
  TempFolder folder;
  const std::string path = folder / "board.json";
  writeText(path, R"({"format":"marrowgate/1","window":{"width":420},"sessions":[{"id":"s","pinned":true}]})");
  ASSERT_TRUE(registerOne(BoardFile(path), "t").ok());
  std::string text = readText(path);
  // Unknown keys stay in the object they came from but are written ahead of the known ones. The
  // input has format before window and the output window before format; likewise pinned now
  // precedes id within its session.
  EXPECT_TRUE(text.starts_with("{\n \"window\": {\n  \"width\": 420\n },\n \"format\"")) << text;
  EXPECT_NE(text.find("{\n   \"pinned\": true,\n   \"id\": \"s\","), std::string::npos) << text;
}

// Whatever valid JSON another writer left in keys this system does not know
// is read, and written back as it was.
TEST(BoardFileUpdate, CarriesEveryValidJsonValueThrough) {
  TempFolder folder;
  const std::string path = folder / "board.json";
  const std::string deep = std::string(200, '[') + "{}" + std::string(200, ']');
  // Values that a round trip through a double or a 64-bit integer would alter: 1e400 overflows a
  // double, the 30-digit integer exceeds 64 bits, and 1e2, -0 and 0.10 would lose their spelling.
  // The comparison below is on text, so the spelling itself must survive.
  const std::string numbers = "[1e400, 123456789012345678901234567890, 1e2, -0, 0.10]";
  writeText(path, R"({"format":"marrowgate/1","deep":)" + deep + R"(,"numbers":)" + numbers +
                      R"(,"sessions":[{"id":"s","note":"\ud800 from a script","title":"x\udfff"}]})");
  ASSERT_TRUE(registerOne(BoardFile(path), "t").ok());
  const std::string text = readText(path);
  auto again = util::parseStoredJson(text);
  ASSERT_TRUE(again.ok()) << again.error;
  const auto& top = again.value.as_object();
  EXPECT_EQ(util::writeJson(top.at("deep")), deep);
  EXPECT_EQ(util::writeJson(top.at("numbers")), "[1e400,123456789012345678901234567890,1e2,-0,0.10]");
  EXPECT_NE(text.find(R"("note": "\ud800 from a script")"), std::string::npos) << text;
  EXPECT_NE(BoardFile(path).read()->session("t"), nullptr);
}

TEST(BoardFileUpdate, FailedChangeWritesNothing) {
  TempFolder folder;
  const std::string path = folder / "board.json";
  ASSERT_TRUE(registerOne(BoardFile(path), "s").ok());
  auto stamp = fs::last_write_time(path);
  // Without this pause a needless rewrite could land on the same time stamp where file times are
  // coarse, and the comparison below would miss it.
  std::this_thread::sleep_for(20ms);
  // The change itself fails, because no such session exists. Its failure becomes the result of
  // apply, the file keeps its stamp and the lock is released all the same.
  auto done = runLoop(BoardFile(path).apply([](const Board& b) { return b.goodbye("nobody", DateTime::now()); }));
  EXPECT_EQ(done.failure(), Failure::notFound("No session nobody is registered."));
  EXPECT_EQ(fs::last_write_time(path), stamp);
  EXPECT_FALSE(fs::exists(path + ".lock"));
}

TEST(BoardFileUpdate, YieldsTheChangesValue) {
  TempFolder folder;
  BoardFile file(folder / "board.json");
  // The change returns the next board paired with a value for the caller: the board is written and
  // update yields only the value. Returning a failure instead of a pair ends the update with it.
  auto value = runLoop(file.update<std::string>([](const Board& board) -> Result<std::pair<Board, std::string>> {
    auto next = board.registerSession("s", "p", "n", DateTime::now());
    if (!next) return next.failure();
    return std::pair{next.value(), std::string("s")};
  }));
  EXPECT_EQ(value.value(), "s");
  EXPECT_NE(file.read()->session("s"), nullptr);
}

TEST(BoardFileLock, ALockNobodyHoldsIsTakenOverWhenStaleOrItsWriterIsGone) {
  struct Row {
    std::string_view name;
    std::chrono::seconds age;
    bool running;
  };
  // Either reason is enough alone: at 11s the lock is too old even though the process it names
  // runs, and at 0s it is fresh but its process has ended.
  for (const Row& row : {Row{"stale, its writer running", 11s, true}, Row{"fresh, its writer gone", 0s, false},
                         Row{"stale, its writer gone", 60s, false}}) {
    TempFolder folder;
    const std::string path = folder / "board.json";
    leaveLock(path, row.age, row.running ? anotherRunningProcessId() : endedProcessId());
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(registerOne(BoardFile(path), "s").ok()) << row.name;
    // Well below the five seconds a writer waits for a held lock, so success here comes from
    // taking the lock over and not from waiting.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << row.name;
    EXPECT_FALSE(fs::exists(path + ".lock")) << row.name;
  }
}

TEST(BoardFileLock, FreshLockMakesWritersWaitThenFail) {
  TempFolder folder;
  const std::string path = folder / "board.json";
  // The age must stay below the stale limit for the whole wait: 3s at the start plus the 5s
  // timeout makes 8s, while the 11s lock in the test above already counts as stale.
  leaveLock(path, 3s);
  auto started = std::chrono::steady_clock::now();
  auto done = registerOne(BoardFile(path), "s");
  auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(done.failure(), Failure::locked("The store is locked: " + path + ".lock"));
  EXPECT_GE(waited, 5s);
  EXPECT_LT(waited, 6s);
  EXPECT_TRUE(fs::exists(path + ".lock"));  // another writer's lock is not ours to remove
  EXPECT_FALSE(fs::exists(path));
}

TEST(BoardFileLock, WaitingWriterGetsTheLockWhenItIsFreed) {
  TempFolder folder;
  const std::string path = folder / "board.json";
  leaveLock(path, 0s);
  // Starts as true so that the check below passes only if the thread really looked and found no
  // board.
  bool writtenWhileLocked = true;
  std::thread release([&] {
    std::this_thread::sleep_for(300ms);
    // Looked up just before the lock is removed; a board present at this moment would have been
    // written while the lock still stood.
    writtenWhileLocked = fs::exists(path);
    fs::remove(path + ".lock");
  });
  EXPECT_TRUE(registerOne(BoardFile(path), "s").ok());
  // The join must come before the flag is read, as the other thread writes it without any other
  // synchronisation.
  release.join();
  EXPECT_FALSE(writtenWhileLocked) << "the writer did not wait for the lock";
  EXPECT_NE(readText(path).find("\"s\""), std::string::npos);
}

TEST(BoardFileConcurrency, WritersInManyProcessesLoseNoUpdate) {
  TempFolder folder;
  const std::string path = folder / "board.json";
  constexpr int kWriters = 6, kEach = 25;
  std::vector<StartedProgram> children;
  for (int w = 0; w < kWriters; ++w) {
    children.push_back(
        startProgram({MARROWGATE_TEST_HELPER, path, "writer" + std::to_string(w), std::to_string(kEach)}));
    ASSERT_GT(children.back().id, 0);
  }
  // All writers must have ended before the board is read. An exit code of 0 from each rules out
  // that a missing session is merely a writer that gave up.
  for (StartedProgram child : children) EXPECT_EQ(waitForProgram(child), 0);
  auto board = BoardFile(path).read();
  ASSERT_TRUE(board.ok());
  // 6 writers with 25 sessions each make 150. Had two writers read the same board and both
  // written, one session would be missing; the loop below then names which.
  EXPECT_EQ(board->sessions.size(), static_cast<std::size_t>(kWriters * kEach));
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kEach; ++i) {
      EXPECT_NE(board->session("writer" + std::to_string(w) + "-" + std::to_string(i)), nullptr);
    }
  }
}

// Runs the tasks side by side on one event loop until all are done.
void runSideBySide(int count, const std::function<boost::asio::awaitable<void>(int)>& task) {
  boost::asio::io_context loop;
  for (int i = 0; i < count; ++i) {
    // An exception thrown in a task is rethrown from loop.run(), so it reaches the test instead of
    // vanishing with the coroutine.
    boost::asio::co_spawn(loop, task(i), [](std::exception_ptr failure) {
      if (failure) std::rethrow_exception(failure);
    });
  }
  // Returns only when the tasks have finished, which also keeps the callable and its captures
  // alive for as long as the coroutines refer to them.
  loop.run();
}

TEST(BoardFileConcurrency, HoldersInOneProcessTakeTurnsInsteadOfPolling) {
  TempFolder folder;
  // Writers that never wait for the lock file: one that found it taken
  // would fail at once.
  LockTimes impatient;
  impatient.timeout = 0ms;
  const FileBoardStore store(folder / "board.json", impatient);
  constexpr int kHolders = 10;
  int inside = 0, most = 0, succeeded = 0;
  runSideBySide(kHolders, [&](int) -> boost::asio::awaitable<void> {
    auto executor = co_await boost::asio::this_coro::executor;
    // Kept as a named local so that it lives in this coroutine's frame until the awaited locked
    // call is over.
    const std::function<boost::asio::awaitable<Result<int>>(const StoreLock&)> hold =
        [&](const StoreLock&) -> boost::asio::awaitable<Result<int>> {
      // inside counts the holders at this moment and most remembers the peak. Plain ints suffice
      // because one thread runs the loop.
      most = std::max(most, ++inside);
      // A holder that pauses with the lock, as a slow write does.
      boost::asio::steady_timer pause(executor, 10ms);
      // Suspending here lets the other tasks run while the lock is held. Without it no two holders
      // could ever overlap, and a peak of 1 would prove nothing.
      co_await pause.async_wait(boost::asio::use_awaitable);
      --inside;
      co_return 1;
    };
    auto held = co_await store.locked<int>(hold);
    if (held) succeeded += held.value();
  });
  // Each holder yields 1, so ten successes sum to 10. With a timeout of zero this holds only if
  // tasks of one process queue among themselves before touching the lock file.
  EXPECT_EQ(succeeded, kHolders);
  EXPECT_EQ(most, 1);
  EXPECT_FALSE(fs::exists(store.lockPath()));
}

TEST(BoardFileConcurrency, ChangesThatWaitTogetherEachSucceedOrFailOnTheirOwn) {
  TempFolder folder;
  const BoardFile file(folder / "board.json");
  // Another process holds the lock for a while, so that the first change
  // waits for it and the others queue behind it and go in one write.
  leaveLock(folder / "board.json", 0s);
  std::thread release([&] {
    std::this_thread::sleep_for(200ms);
    fs::remove(folder / "board.json.lock");
  });
  constexpr int kChanges = 20;
  // The optional tells a change that never finished from one that failed. The vector has its full
  // size from the start, so each task fills its own slot.
  std::vector<std::optional<Result<Done>>> outcomes(kChanges);
  runSideBySide(kChanges, [&](int i) -> boost::asio::awaitable<void> {
    // Every seventh change is refused; the others each add a session.
    const std::function<Result<Board>(const Board&)> change = [i](const Board& board) {
      // Hits i = 3, 10 and 17, so refused changes sit between accepted ones and would show if one
      // failure spoiled its neighbours.
      if (i % 7 == 3) return board.goodbye("nobody", DateTime::now());
      return board.registerSession("s" + std::to_string(i), "p", "s" + std::to_string(i), DateTime::now());
    };
    outcomes[static_cast<std::size_t>(i)] = co_await file.apply(change);
  });
  release.join();
  auto board = BoardFile(folder / "board.json").read();
  ASSERT_TRUE(board.ok());
  for (int i = 0; i < kChanges; ++i) {
    ASSERT_TRUE(outcomes[static_cast<std::size_t>(i)].has_value()) << i;
    const auto& outcome = *outcomes[static_cast<std::size_t>(i)];
    if (i % 7 == 3) {
      EXPECT_EQ(outcome.failure(), Failure::notFound("No session nobody is registered.")) << i;
    } else {
      EXPECT_TRUE(outcome.ok()) << i;
      EXPECT_NE(board->session("s" + std::to_string(i)), nullptr) << i;
    }
  }
  // 20 changes less the three refused ones leave 17 sessions.
  EXPECT_EQ(board->sessions.size(), static_cast<std::size_t>(kChanges - 3));
}

TEST(BoardFileRead, SeesEveryChangeOfAnotherWriter) {
  // The same steps run with and without a watch on the folder, since both ways of noticing a
  // change must give the same answers.
  for (bool watching : {false, true}) {
    TempFolder folder;
    const std::string path = folder / "board.json";
    const BoardFile reader(path), writer(path);
    if (watching) reader.watchForChanges();
    // Read once before any change, so that there is an earlier result which the following writes
    // must outdate.
    ASSERT_EQ(reader.read()->sessions.size(), 0u);
    for (int i = 0; i < 30; ++i) {
      // Changes of the reader itself and of another writer, in turn.
      ASSERT_TRUE(registerOne(i % 3 ? writer : reader, "s" + std::to_string(i)).ok());
      auto board = reader.view();
      ASSERT_TRUE(board.ok());
      EXPECT_EQ((*board)->sessions.size(), static_cast<std::size_t>(i + 1)) << (watching ? "watching" : "stamps");
      // An unchanged file hands out the very board read before.
      EXPECT_EQ(reader.view().value(), board.value());
    }
    // A report of the folder that changed nothing of the file.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(reader.read()->sessions.size(), 30u);
    // A board removed by hand is the empty board again.
    fs::remove(path);
    // Asked twice, because the first look after the removal must not leave the old 30 sessions to
    // be handed out by the second.
    EXPECT_EQ(reader.read()->sessions.size(), 0u) << (watching ? "watching" : "stamps");
    EXPECT_EQ(reader.read()->sessions.size(), 0u) << (watching ? "watching" : "stamps");
    // So is a board that cannot be read any more, every time.
    writeText(path, "{");
    EXPECT_FALSE(reader.read().ok());
    EXPECT_FALSE(reader.read().ok());
  }
}

// A reader that watches its folder, as the server does, while the folder is
// removed, moved away or replaced behind it: it reads what is on the disk,
// and its own writes start from there.
TEST(BoardFileRead, AWatchingReaderFollowsItsFolderRemovedMovedOrReplaced) {
  TempFolder folder;
  const std::string home = folder / "top/parent/store";
  const std::string path = home + "/board.json";
  const BoardFile reader(path), writer(path);
  // The watch is requested before the store folder or its parents exist; the first write below
  // creates them.
  reader.watchForChanges();
  auto sessionsSeen = [&] { return reader.read()->sessions.size(); };
  ASSERT_TRUE(registerOne(writer, "first").ok());
  ASSERT_EQ(sessionsSeen(), 1u);

  struct Row {
    std::string_view name;
    // Returns void because ASSERT_TRUE, used inside the rows, leaves its function with a plain
    // return.
    std::function<void()> change;
    std::size_t sessions;
  };
  // The rows run in order on the same path, each starting from what the previous one left.
  // sessions is the count right after the change and differs from the count before it, so an
  // outdated board can't pass.
  const Row rows[] = {
      {"removed",
       [&] {
         fs::remove_all(home);
         ASSERT_TRUE(registerOne(writer, "after-removal").ok());
       },
       1},
      {"moved away",
       [&] {
         // The old folder lives on under another name, so a reader still following it would go on
         // seeing its old board instead of the two sessions written at the original path.
         fs::rename(home, folder / "top/moved");
         ASSERT_TRUE(registerOne(writer, "after-move").ok());
         ASSERT_TRUE(registerOne(writer, "after-move-2").ok());
       },
       2},
      {"replaced",
       [&] {
         const BoardFile elsewhere(folder / "top/fresh/board.json");
         for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(registerOne(elsewhere, id).ok());
         fs::remove_all(home);
         fs::rename(folder / "top/fresh", home);
       },
       3},
      {"its parent replaced",
       [&] {
         const BoardFile elsewhere(folder / "top/fresh-parent/store/board.json");
         for (const char* id : {"p", "q", "r", "s"}) ASSERT_TRUE(registerOne(elsewhere, id).ok());
         // Only the parent is renamed; nothing inside the store folder changes, so the swap has to
         // be noticed from further up the path.
         fs::rename(folder / "top/parent", folder / "top/parent-old");
         fs::rename(folder / "top/fresh-parent", folder / "top/parent");
       },
       4},
      {"a folder two above replaced",
       [&] {
         const BoardFile elsewhere(folder / "fresh-top/parent/store/board.json");
         for (const char* id : {"t1", "t2", "t3", "t4", "t5"}) ASSERT_TRUE(registerOne(elsewhere, id).ok());
         fs::rename(folder / "top", folder / "top-old");
         fs::rename(folder / "fresh-top", folder / "top");
       },
       5},
  };
  for (const Row& row : rows) {
    row.change();
    EXPECT_EQ(sessionsSeen(), row.sessions) << row.name;
    // Twice: a look that set the watch again must not hide the next change.
    ASSERT_TRUE(registerOne(writer, std::string("w-") + std::string(row.name)).ok());
    EXPECT_EQ(sessionsSeen(), row.sessions + 1) << row.name;
    // The reader's own write must build on the board now on disk. For the row "replaced" the
    // counts go 3, then 4 after the writer, then 5 here, checked through a new BoardFile that has
    // read nothing before.
    ASSERT_TRUE(registerOne(reader, std::string("r-") + std::string(row.name)).ok());
    EXPECT_EQ(BoardFile(path).read()->sessions.size(), row.sessions + 2) << row.name;
  }
}

}  // namespace
}  // namespace marrowgate
