/*
 * Runs the built orrin program as a child process and compares its exit code, standard output and
 * standard error. The fixture gives each test a temporary store, which the children find through
 * MARROWGATE_HOME. As every call is a new process, state passes from one to the next through that
 * store. The tests open the board file directly to answer as the user and to count cards. Exit
 * code 0 means done, 1 a refused request or an unknown id, 2 a usage error or an unreadable store,
 * and 3 a card that is still open.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "claude/agent_lanes.h"
#include "cli/orrin/option_readers.h"
#include "core/store/board_file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/texts.h"
#include "process_run.h"
#include "run_loop.h"
#include "system/test_system.h"
#include "user_acts.h"

namespace marrowgate::cli {
namespace {

namespace fs = std::filesystem;
using testing::runLoop;
using testing::runProcess;

std::string orrinProgram() { return platform::joinPath(MARROWGATE_BIN_DIR, platform::programFileName("orrin")); }

// orrin run for real against a store of its own.
class Orrin : public ::testing::Test {
 protected:
  testing::TempFolder home;
  // The variables are set in the test process and inherited by the children. The session id is
  // cleared because the tests may themselves run inside an agent's session, whose id would then
  // reach orrin.
  void SetUp() override {
    testing::setVariable("MARROWGATE_HOME", home.path().c_str());
    testing::unsetVariable("CLAUDE_CODE_SESSION_ID");
  }
  void TearDown() override {
    testing::unsetVariable("MARROWGATE_HOME");
    testing::unsetVariable("CLAUDE_CODE_SESSION_ID");
  }
  testing::ProcessOutcome orrin(std::vector<std::string> arguments) { return runProcess(orrinProgram(), arguments); }
  // The board's file as the programs name it.
  std::string boardFile() const { return platform::joinPath(home.path(), "board.json"); }
  // Adds a question and returns its id, which add prints as one line; the last character cut off
  // is the newline. The option "Yes: ship" is later answered by its label, "Yes".
  std::string question(const std::string& session) {
    auto added = orrin({"add", "--session", session, "--kind", "question", "--title", "Ship it?", "--option",
                        "Yes: ship", "--option", "No"});
    EXPECT_EQ(added.exitCode, 0) << added.err;
    return added.out.substr(0, added.out.size() - 1);
  }
  // The user answers in the window: answered, unread.
  void answer(const std::string& card) {
    // A failed ASSERT leaves this helper but not the test that called it, so the test goes on with
    // the card unanswered.
    ASSERT_TRUE(testing::answerAsTheUser(BoardFile(home / "board.json"), card, "Yes", "2025-01-01T00:00:00Z").ok());
  }
};

TEST_F(Orrin, UsageErrorsComeBeforeAnyWork) {
  struct Row {
    std::vector<std::string> arguments;
    std::string message;
  };
  // No session is registered here, so these messages can only come from checking the arguments. A
  // timeout of -1 is refused although it is a number.
  std::vector<Row> rows{
      {{"goodbye"}, "Give one session."},
      {{"goodbye", "a", "b"}, "Give one session."},
      {{"add", "--session", "s", "--kind", "question", "--title", "t", "--caption", "x"},
       "Give each --caption after an --image."},
      {{"add", "--title", "t"}, "--kind is required."},
      {{"register", "--name", "n"}, "--project is required."},
      {{"register", "--project", "p", "--name", "n", "--slots", "2.5"}, "--slots is a whole number."},
      {{"wait", "c", "--timeout", "-1"}, "--timeout is a number of seconds."},
      {{"confirm"}, "--session is required."},
  };
  if (testing::posixSystem()) {  // where arguments are bytes
    // A Latin-1 folder name, as a shell passes "$PWD".
    rows.push_back({{"register", "--project", "/home/ann/caf\xE9", "--name", "n"}, "Argument 3 is not valid UTF-8."});
    // Arguments are counted from 1 after the program's name, so the title is the seventh. The byte
    // C3 opens a two-byte character, and "(" cannot be its second byte.
    rows.push_back({{"add", "--session", "s", "--kind", "note", "--title", "\xC3("}, "Argument 7 is not valid UTF-8."});
  }
  for (const Row& row : rows) {
    auto run = orrin(row.arguments);
    EXPECT_EQ(run.exitCode, 2) << row.message;
    EXPECT_TRUE(run.err.starts_with(row.message + "\n\n")) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // None of the refused calls may have created the board.
  EXPECT_FALSE(fs::exists(home / "board.json"));
}

// However a command line ends in a usage text (asked for, refused by the
// parser, refused by the command, a group without its command), the text is
// the one the command's --help prints.
TEST_F(Orrin, EveryUsageTextIsTheCommandsOwn) {
  struct Row {
    std::vector<std::string> arguments;
    std::vector<std::string> helpOf;  // the command whose --help it equals
    std::string shows;                // a line only the whole text has
  };
  for (const Row& row : std::vector<Row>{
           {{"--frobnicate"}, {}, "  screenshot "},
           {{"--store"}, {}, "  watch "},
           {{"list", "--frobnicate"}, {"list"}, "  --session TEXT "},
           {{"work", "frobnicate"}, {"work"}, "  estimate "},
           {{"work"}, {"work"}, "  estimate "},
           {{"help", "work"}, {"work"}, "  estimate "},
           {{"work", "start", "--frobnicate"}, {"work", "start"}, "  --session "},
           {{"screenshot", "deliver", "--frobnicate"}, {"screenshot", "deliver"}, "  screenshot id TEXT "},
           {{"goodbye"}, {"goodbye"}, "  session "},
       }) {
    auto run = orrin(row.arguments);
    std::vector<std::string> asking = row.helpOf;
    asking.push_back("--help");
    auto help = orrin(asking);
    ASSERT_EQ(help.exitCode, 0);
    // Guards the comparison below: if both texts were cut short in the same way they would still
    // be equal, but this line would be missing.
    EXPECT_NE(help.out.find(row.shows), std::string::npos) << help.out;
    // Usage that was asked for is on standard output and starts at once. After a refusal it is on
    // standard error behind the message and an empty line, so the comparison starts two characters
    // past the first "\n\n".
    const std::string text = run.out.empty() ? run.err : run.out;
    const std::size_t usage = run.out.empty() ? text.find("\n\n") + 2 : 0;
    EXPECT_EQ(text.substr(usage), help.out) << row.arguments.front();
  }
}

TEST_F(Orrin, CardRoadWithExitCodes) {
  // The lane's id is made from the two names: "The Docs Site" loses its article and becomes
  // docs-site, and "Main" becomes main.
  EXPECT_EQ(orrin({"register", "--project", "The Docs Site", "--name", "Main"}).out, "docs-site/main\n");
  std::string card = question("docs-site/main");
  // The slash of docs-site/main turns into a hyphen in the card's id, which ends in the number 1
  // for this first card.
  EXPECT_TRUE(card.ends_with("-docs-site-main-1")) << card;

  auto list = orrin({"list"});
  EXPECT_EQ(list.out, card + "\tquestion\topen\tShip it?\n");
  auto get = orrin({"get", card});
  // The call works and prints the card; 3 tells a script that the question is still open. A wait
  // with a timeout of 0 ends the same way instead of holding for an answer.
  EXPECT_EQ(get.exitCode, 3);
  EXPECT_TRUE(get.out.starts_with("{\"card\":\"" + card + "\"")) << get.out;
  EXPECT_EQ(orrin({"wait", card, "--timeout", "0"}).exitCode, 3);

  auto missing = orrin({"get", "nope"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "No card nope on the board.\n");

  answer(card);
  auto waited = orrin({"wait", card});
  EXPECT_EQ(waited.exitCode, 0);
  EXPECT_NE(waited.out.find("\"state\":\"answered\""), std::string::npos);
  // The answer is told once, on standard error, to the card's own session.
  EXPECT_EQ(waited.err, "Marrowgate: the user answered \"Ship it?\": Yes (card " + card + ").\n");
  EXPECT_EQ(orrin({"get", card}).err, "");

  EXPECT_EQ(orrin({"remove", card}).exitCode, 0);
  // The first call took the card off the board, so the same id is now unknown.
  EXPECT_EQ(orrin({"remove", card}).exitCode, 1);
}

TEST_F(Orrin, AnswersReachTheirOwner) {
  orrin({"register", "--project", "Docs", "--name", "Main"});
  std::string card = question("docs/main");
  answer(card);
  // The order of these calls matters: the first two must leave the answer unread, or the owner's
  // call after them would have nothing to tell. That third call marks it told, so the fourth is
  // silent.
  EXPECT_EQ(orrin({"list"}).err, "");                             // no session: nothing relayed
  EXPECT_EQ(orrin({"get", card, "--session", "other"}).err, "");  // another session leaves it
  EXPECT_NE(orrin({"list", "--session", "docs/main"}).err.find("the user answered"), std::string::npos);
  EXPECT_EQ(orrin({"list", "--session", "docs/main"}).err, "");
}

TEST_F(Orrin, LaneLinksFollowTheCallingAgent) {
  // Has to be set before register, because that call links the new lane to the agent named here.
  // goodbye removes the link again.
  testing::setVariable("CLAUDE_CODE_SESSION_ID", "agent-7");
  orrin({"register", "--project", "Docs", "--name", "Main"});
  EXPECT_EQ(lanesOfAgent(home.path(), "agent-7"), std::vector<std::string>{"docs/main"});
  std::string card = question("docs/main");
  answer(card);
  auto goodbye = orrin({"goodbye", "docs/main"});
  EXPECT_EQ(goodbye.exitCode, 0);
  EXPECT_TRUE(lanesOfAgent(home.path(), "agent-7").empty());
  EXPECT_NE(goodbye.err.find("the user answered"), std::string::npos);  // still relayed after goodbye
  EXPECT_EQ(orrin({"goodbye", "nobody"}).err, "No session nobody is registered.\n");
}

TEST_F(Orrin, WorkCommands) {
  orrin({"register", "--project", "Docs", "--name", "Main"});
  auto started = orrin({"work", "start", "--session", "docs/main", "--title", "Build", "--kind", "build", "--eta-range",
                        "60", "600", "--flair", "CI=#00aa00"});
  ASSERT_EQ(started.exitCode, 0) << started.err;
  std::string work = started.out.substr(0, started.out.size() - 1);
  // The second item waits for the first through --after, which is what gives the list a predicted
  // start to show.
  auto queued = orrin(
      {"work", "queue", "--session", "docs/main", "--title", "Deploy", "--after", work, "--duration-seconds", "120"});
  std::string next = queued.out.substr(0, queued.out.size() - 1);

  auto list = orrin({"work", "list"});
  EXPECT_EQ(list.err, "");
  EXPECT_NE(list.out.find("\"eta_high_seconds\":600"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\"predicted_start_at\""), std::string::npos) << list.out;
  // The list prints one line per work item, and there are two: the running build and the queued
  // deploy.
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 2);

  struct Row {
    std::vector<std::string> arguments;
    std::string message;
  };
  // Each row has well-formed options with a wrong value or mix: 1e400 is beyond the range of a
  // double, 24:00 is past the last minute of a day, and --eta-range 60 lacks its high end. For
  // --keep-days, -1 and x get different messages because the first is at least a whole number.
  for (const Row& row : std::vector<Row>{
           {{"work", "update", work, "--flair", "a", "--clear-flair"}, "Give --flair or --clear-flair, not both."},
           {{"work", "update", next, "--clear-waits-on-user", "--waits-on-user"},
            "Give --waits-on-user or --clear-waits-on-user, not both."},
           {{"work", "update", work, "--progress", "1e400"}, "--progress is a number."},
           {{"work", "update"}, "Give one work id."},
           {{"work", "estimate"}, "Give one kind."},
           {{"screenshot", "deliver"}, "Give one screenshot id."},
           {{"prune", "--keep-days", "-1"}, "--keep-days is 0 or more."},
           {{"prune", "--keep-days", "x"}, "--keep-days is a whole number."},
           {{"work", "start", "--session", "s", "--title", "t", "--eta-range", "60"},
            "--eta-range is LOW HIGH, each a whole number of seconds."},
           {{"work", "queue", "--session", "s", "--title", "t", "--not-before", "24:00"},
            "--not-before is an ISO 8601 time, or HH:MM for the next such time today or tomorrow."},
       }) {
    auto run = orrin(row.arguments);
    EXPECT_EQ(run.exitCode, 2) << row.message;
    EXPECT_TRUE(run.err.starts_with(row.message + "\n\n")) << run.err;
  }

  EXPECT_EQ(orrin({"work", "update", work, "--clear-flair", "--progress", "0.5"}).exitCode, 0);
  EXPECT_EQ(orrin({"work", "update", work}).out, "");
  // Both numbers are valid by themselves, so this is a refused request and not a usage error: exit
  // code 1, and the sentence stands alone without the usage text.
  auto refused = orrin({"work", "start", "--session", "s", "--title", "t", "--eta-range", "100", "50"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "The low end of a range is at most its high end.\n");
  EXPECT_EQ(orrin({"work", "finish", work}).exitCode, 0);
  // The first 28 characters end just after the sample count, so the times that follow, which vary
  // from run to run, are not compared. The count is 1 because one build has finished.
  EXPECT_EQ(orrin({"work", "estimate", "build"}).out.substr(0, 28), "{\"kind\":\"build\",\"samples\":1,");
  // Everything on this board was made moments ago, so a prune with the default age finds nothing
  // old enough.
  EXPECT_EQ(orrin({"prune"}).out, "removed 0 cards, 0 work items, 0 screenshots, 0 sessions and 0 projects\n");
}

TEST_F(Orrin, FourWritersAtOnceLoseNoCard) {
  orrin({"register", "--project", "Docs", "--name", "Main"});
  std::vector<std::thread> writers;
  std::vector<int> failures(4, 0);
  for (int w = 0; w < 4; ++w) {
    // w is copied because the loop goes on changing it. Each thread touches its own element of
    // failures, so the counters need no lock, and they are read after the joins.
    writers.emplace_back([w, &failures] {
      for (int i = 0; i < 50; ++i) {
        auto added = runProcess(orrinProgram(), {"add", "--session", "docs/main", "--kind", "note", "--title", "n"});
        if (added.exitCode != 0) ++failures[w];
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
  auto board = BoardFile(home / "board.json").read();
  ASSERT_TRUE(board.ok()) << board.failure().message;
  std::set<std::string> ids;
  for (const auto& card : board->cards) ids.insert(card.id);
  // 4 writers * 50 notes = 200 cards. A lost update would make this smaller; two writers given the
  // same id would shrink the set below but not this count.
  EXPECT_EQ(board->cards.size(), 200u);
  EXPECT_EQ(ids.size(), 200u);
}

TEST_F(Orrin, WatchPrintsChangesUntilStopped) {
  // 0.0001 s is a tenth of a millisecond and is refused like 0, while x is not a number at all and
  // gets the other message.
  for (std::string every : {"0", "0.0001", "x"}) {
    auto run = orrin({"watch", "--every", every});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.starts_with(every == "x" ? "--every is a number of seconds." : "--every is above zero."));
  }
  orrin({"register", "--project", "Docs", "--name", "Main"});
  std::string out = home / "watch.out";
  // The watcher runs on while the test does, so its output goes to a file that can be read again
  // and again.
  auto watcher =
      testing::startProgramWithFiles({orrinProgram(), "watch", "--every", "0.05"}, "", out, home / "watch.err");
  // The watcher's first look at the store is its baseline; a slow start (a sanitizer build) must not
  // swallow the card under test, so notes are added until the watcher is seen printing one.
  auto printedSoFar = [&] { return testing::slurp(out); };
  auto waitForOutput = [&](const std::string& text, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (printedSoFar().find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Looks once more after the time is up, so text that arrived during the last pause still
    // counts.
    return printedSoFar().find(text) != std::string::npos;
  };
  std::string probe;
  // Each try waits up to a second before adding a note, and the first wait comes before any note.
  // The loop ends at the first "added " line, which may belong to an earlier note than the last
  // one.
  for (int tries = 0; tries < 30 && !waitForOutput("added ", std::chrono::seconds(1)); ++tries) {
    auto added = orrin({"add", "--session", "docs/main", "--kind", "note", "--title", "Probe"});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    probe = added.out.substr(0, added.out.size() - 1);
  }
  // Waits for the line of the last note. Otherwise it could appear after the baseline is taken and
  // spoil the exact comparison at the end.
  ASSERT_TRUE(waitForOutput("added " + probe + " \"Probe\"\n", std::chrono::seconds(10))) << printedSoFar();
  std::size_t baseline = printedSoFar().size();
  std::string card = question("docs/main");
  // The answer is held back until the new card has been printed, so that the watcher sees two
  // changes and not a card that is already answered.
  ASSERT_TRUE(waitForOutput("added " + card, std::chrono::seconds(10))) << printedSoFar();
  answer(card);
  ASSERT_TRUE(waitForOutput("answered " + card, std::chrono::seconds(10))) << printedSoFar();
  // Four rounds at 0.05 s, enough for a line printed twice to show up before the watcher is
  // stopped.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  testing::endProcess(watcher.id);
  testing::waitForProgram(watcher);
  EXPECT_EQ(printedSoFar().substr(baseline),
            "added " + card + " \"Ship it?\"\nanswered " + card + " \"Ship it?\": Yes\n");
}

TEST_F(Orrin, RefusedImagesAndUnreadableBoards) {
  orrin({"register", "--project", "Docs", "--name", "Main"});
  std::string gif = home / "a.png", png = home / "b.png", fifo = home / "fifo.png";
  // The name ends in .png but the content begins like a GIF, so the refusal has to come from the
  // bytes and not from the name.
  std::ofstream(gif) << "GIF89a";
  // The first eight bytes are the PNG signature, and nothing after them is a real image. Binary
  // mode keeps its \r\n as written.
  std::ofstream(png, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << "body";
  struct Row {
    std::string path, message;
  };
  // b.png does exist in the store's folder, but a relative path is refused before that could
  // matter.
  std::vector<Row> rows{{home / "missing.png", "Image 1 was not found."},
                        {gif, "Image 1 is not a PNG or JPEG file."},
                        {"b.png", fmt::format("Image 1 is not an absolute path on a local drive, such as {}.",
                                              platform::texts::kExampleLocalPath)}};
  if (testing::posixSystem()) {  // links anyone can make, and a named pipe
    fs::create_symlink(png, home / "link.png");
    ASSERT_TRUE(testing::makeNamedPipe(fifo));
    rows.push_back({fifo, "Image 1 is not a file."});
    // The link leads to the PNG that is accepted below, so it is being a link that gets it
    // refused.
    rows.push_back({home / "link.png", "Image 1 is a link."});
  }
  for (const Row& row : rows) {
    auto run = orrin({"add", "--session", "docs/main", "--kind", "note", "--title", "t", "--image", row.path});
    EXPECT_EQ(run.exitCode, 1) << row.path;
    EXPECT_EQ(run.err, row.message + "\n");
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(orrin({"list"}).out, "");
  // The images folder may be absent or empty; what must not happen is that a refused add leaves a
  // file in it.
  EXPECT_FALSE(fs::exists(home / "images") && !fs::is_empty(home / "images"));
  EXPECT_EQ(orrin({"add", "--session", "docs/main", "--kind", "note", "--title", "t", "--image", png}).exitCode, 0);

  std::ofstream(home / "board.json") << "{ not json";
  // A reading and a writing command both stop at the damaged board. The check after the loop shows
  // that add did not replace it with a fresh one, which would lose what the user could still
  // rescue.
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{"list"}, {"add", "--session", "docs/main", "--kind", "note", "--title", "t"}}) {
    auto run = orrin(arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.starts_with("The store could not be read (" + boardFile() + "): ")) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(testing::slurp(home / "board.json"), "{ not json");
}

TEST(FlairArguments, TagAndColor) {
  // The part after the last "=" is a color only if it looks like one, and it is stored in
  // capitals: #ff8800 becomes #FF8800. "a=b" has no color, so all of it is the tag, and
  // "x=y=#000000" is split at its second "=".
  EXPECT_EQ(flairTag("Build=#ff8800"), (Flair{"Build", "#FF8800", {}}));
  EXPECT_EQ(flairTag("a=b"), (Flair{"a=b", std::nullopt, {}}));
  EXPECT_EQ(flairTag("x=y=#000000"), (Flair{"x=y", "#000000", {}}));
}

}  // namespace
}  // namespace marrowgate::cli
