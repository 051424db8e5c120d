/*
 * Runs the built orrin program as a child process against a throwaway store, and checks its exit
 * codes, both output streams and the board file it leaves. The fixture points the child at the
 * store through the environment; cards are filed through the program, while the user's answer is
 * written straight into the board file. Order matters in these tests, because an answer is relayed
 * once and whichever call relays it uses it up. Exit code 1 stands for a refused request, 2 for a
 * usage error or an unreadable store, and 3 for a card still open. The flair test at the end calls
 * the option reader directly, without a process.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "claude/agent_lanes.h"
#include "cli/orrin/option_readers.h"
#include "core/store/board_file.h"
#include "process_run.h"
#include "run_loop.h"
#include "user_acts.h"

namespace marrowgate::cli {
namespace {

namespace fs = std::filesystem;
using testing::runLoop;
using testing::runProcess;

// orrin run for real against a store of its own.
class Orrin : public ::testing::Test {
 protected:
  testing::TempFolder home;
  // The children inherit this environment. If the session id stayed set, a run inside a Claude
  // Code session would pass that session's id to orrin, and lanes would be linked to it.
  void SetUp() override {
    setenv("MARROWGATE_HOME", home.path().c_str(), 1);
    unsetenv("CLAUDE_CODE_SESSION_ID");
  }
  // setenv lasts as long as the test process, so the id set by the lane link test would otherwise
  // reach the tests after it.
  void TearDown() override {
    unsetenv("MARROWGATE_HOME");
    unsetenv("CLAUDE_CODE_SESSION_ID");
  }
  testing::ProcessOutcome orrin(std::vector<std::string> arguments) {
    return runProcess(std::string(MARROWGATE_BIN_DIR) + "/orrin", arguments);
  }
  // Files an open question and returns its id. add prints the id and a newline, and the substr
  // cuts that newline off. With empty output, size() - 1 wraps to the largest size_t, and the
  // result is an empty id, not an exception.
  std::string question(const std::string& session) {
    // The option "Yes: ship" is later answered as "Yes": the part before the colon is its label.
    auto added = orrin({"add", "--session", session, "--kind", "question", "--title", "Ship it?", "--option",
                        "Yes: ship", "--option", "No"});
    EXPECT_EQ(added.exitCode, 0) << added.err;
    return added.out.substr(0, added.out.size() - 1);
  }
  // The user answers in the window: answered, unread.
  void answer(const std::string& card) {
    // A failed ASSERT_TRUE leaves this helper but not the test that called it.
    ASSERT_TRUE(testing::answerAsTheUser(BoardFile(home / "board.json"), card, "Yes", "2025-01-01T00:00:00Z").ok());
  }
};

TEST_F(Orrin, UsageErrorsComeBeforeAnyWork) {
  struct Row {
    std::vector<std::string> arguments;
    std::string message;
  };
  // The UTF-8 rows count arguments from 1 after the program's name: register is 1, --project 2 and
  // the folder 3; in the add row the title is 7. \xE9 opens a longer sequence that never comes,
  // and \xC3 is followed by "(", which cannot continue one.
  for (const Row& row : std::vector<Row>{
           {{"goodbye"}, "Give one session."},
           {{"goodbye", "a", "b"}, "Give one session."},
           {{"add", "--session", "s", "--kind", "question", "--title", "t", "--caption", "x"},
            "Give each --caption after an --image."},
           {{"add", "--title", "t"}, "--kind is required."},
           {{"register", "--name", "n"}, "--project is required."},
           {{"register", "--project", "p", "--name", "n", "--slots", "2.5"}, "--slots is a whole number."},
           {{"wait", "c", "--timeout", "-1"}, "--timeout is a number of seconds."},
           {{"confirm"}, "--session is required."},
           // A Latin-1 folder name, as a shell passes "$PWD".
           {{"register", "--project", "/home/ann/caf\xE9", "--name", "n"}, "Argument 3 is not valid UTF-8."},
           {{"add", "--session", "s", "--kind", "note", "--title", "\xC3("}, "Argument 7 is not valid UTF-8."},
       }) {
    auto run = orrin(row.arguments);
    EXPECT_EQ(run.exitCode, 2) << row.message;
    // The message comes first, then an empty line and the usage text, all on standard error.
    EXPECT_TRUE(run.err.starts_with(row.message + "\n\n")) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // Looked at after all the rows: the refused add and register calls have not even created the
  // board.
  EXPECT_FALSE(fs::exists(home / "board.json"));
}

// However a command line ends in a usage text (asked for, refused by the
// parser, refused by the command, a group without its command), the text is
// the one the command's --help prints.
TEST_F(Orrin, EveryUsageTextIsTheCommandsOwn) {
  struct Row {
    std::vector<std::string> arguments;
    // Empty means orrin itself, so the text is compared with that of a bare orrin --help.
    std::vector<std::string> helpOf;  // the command whose --help it equals
    // Guards against a false match, where both texts are equal but cut short.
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
    EXPECT_NE(help.out.find(row.shows), std::string::npos) << help.out;
    // Help that was asked for arrives alone on standard output. A refusal leaves that empty and
    // writes its message, an empty line and the usage text to standard error.
    const std::string text = run.out.empty() ? run.err : run.out;
    // Skips the message and its two newlines: in "Bad.\n\nUsage" the find gives 4, so the usage
    // text starts at 6.
    const std::size_t usage = run.out.empty() ? text.find("\n\n") + 2 : 0;
    EXPECT_EQ(text.substr(usage), help.out) << row.arguments.front();
  }
}

TEST_F(Orrin, CardRoadWithExitCodes) {
  // The session id is made from both names: lower case, the leading "The" dropped, spaces turned
  // into hyphens, and a slash between project and name.
  EXPECT_EQ(orrin({"register", "--project", "The Docs Site", "--name", "Main"}).out, "docs-site/main\n");
  std::string card = question("docs-site/main");
  // The id ends in the session with its slash turned into a hyphen, then a number. What stands
  // before that is left unchecked.
  EXPECT_TRUE(card.ends_with("-docs-site-main-1")) << card;

  auto list = orrin({"list"});
  EXPECT_EQ(list.out, card + "\tquestion\topen\tShip it?\n");
  auto get = orrin({"get", card});
  // 3 tells a script that the card is still open, although the card is printed in full all the
  // same.
  EXPECT_EQ(get.exitCode, 3);
  EXPECT_TRUE(get.out.starts_with("{\"card\":\"" + card + "\"")) << get.out;
  // A timeout of 0 looks once and gives the same 3 as get.
  EXPECT_EQ(orrin({"wait", card, "--timeout", "0"}).exitCode, 3);

  auto missing = orrin({"get", "nope"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "No card nope on the board.\n");

  answer(card);
  // No timeout is given, so the answer has to be in the store by now: nothing later in this test
  // would end the wait.
  auto waited = orrin({"wait", card});
  EXPECT_EQ(waited.exitCode, 0);
  EXPECT_NE(waited.out.find("\"state\":\"answered\""), std::string::npos);
  // The answer is told once, on standard error, to the card's own session.
  EXPECT_EQ(waited.err, "Marrowgate: the user answered \"Ship it?\": Yes (card " + card + ").\n");
  // The wait above has already relayed the answer, so the same card now reads without a message.
  EXPECT_EQ(orrin({"get", card}).err, "");

  // The second remove finds no card and is refused with 1.
  EXPECT_EQ(orrin({"remove", card}).exitCode, 0);
  EXPECT_EQ(orrin({"remove", card}).exitCode, 1);
}

TEST_F(Orrin, AnswersReachTheirOwner) {
  orrin({"register", "--project", "Docs", "--name", "Main"});
  std::string card = question("docs/main");
  answer(card);
  // These two calls must leave the answer unread. If either of them used it up, the owner's list
  // below would find nothing to relay.
  EXPECT_EQ(orrin({"list"}).err, "");                             // no session: nothing relayed
  EXPECT_EQ(orrin({"get", card, "--session", "other"}).err, "");  // another session leaves it
  EXPECT_NE(orrin({"list", "--session", "docs/main"}).err.find("the user answered"), std::string::npos);
  // Asked again by the owner: the relay above marked the answer as told.
  EXPECT_EQ(orrin({"list", "--session", "docs/main"}).err, "");
}

TEST_F(Orrin, LaneLinksFollowTheCallingAgent) {
  // With this id in the environment, register links the new lane to agent-7, and goodbye takes the
  // link away again.
  setenv("CLAUDE_CODE_SESSION_ID", "agent-7", 1);
  orrin({"register", "--project", "Docs", "--name", "Main"});
  EXPECT_EQ(lanesOfAgent(home.path(), "agent-7"), std::vector<std::string>{"docs/main"});
  std::string card = question("docs/main");
  answer(card);
  // The card is answered but unread at this point, so goodbye has to drop the lane and still hand
  // over what was waiting for it.
  auto goodbye = orrin({"goodbye", "docs/main"});
  EXPECT_EQ(goodbye.exitCode, 0);
  EXPECT_TRUE(lanesOfAgent(home.path(), "agent-7").empty());
  EXPECT_NE(goodbye.err.find("the user answered"), std::string::npos);  // still relayed after goodbye
  EXPECT_EQ(orrin({"goodbye", "nobody"}).err, "No session nobody is registered.\n");
}

TEST_F(Orrin, WorkCommands) {
  orrin({"register", "--project", "Docs", "--name", "Main"});
  // --eta-range takes two values, low and high, in seconds. The high one comes back from the list
  // as eta_high_seconds.
  auto started = orrin({"work", "start", "--session", "docs/main", "--title", "Build", "--kind", "build", "--eta-range",
                        "60", "600", "--flair", "CI=#00aa00"});
  ASSERT_EQ(started.exitCode, 0) << started.err;
  std::string work = started.out.substr(0, started.out.size() - 1);
  // Waits for the first item, which has an estimate, so the list can predict a start for this one.
  auto queued = orrin(
      {"work", "queue", "--session", "docs/main", "--title", "Deploy", "--after", work, "--duration-seconds", "120"});
  std::string next = queued.out.substr(0, queued.out.size() - 1);

  auto list = orrin({"work", "list"});
  EXPECT_EQ(list.err, "");
  EXPECT_NE(list.out.find("\"eta_high_seconds\":600"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\"predicted_start_at\""), std::string::npos) << list.out;
  // One line for each work item: the started one and the queued one.
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 2);

  struct Row {
    std::vector<std::string> arguments;
    std::string message;
  };
  // All of these are refused before the store is changed. 1e400 is beyond the largest double,
  // about 1.8e308, so it does not pass as a number, and 24:00 is past the last clock time, 23:59.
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
  // An update that names no change is accepted and prints nothing.
  EXPECT_EQ(orrin({"work", "update", work}).out, "");
  // Both values are whole numbers, so the range passes as usage; its order is a rule of its own,
  // refused with 1 and without the usage text.
  auto refused = orrin({"work", "start", "--session", "s", "--title", "t", "--eta-range", "100", "50"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "The low end of a range is at most its high end.\n");
  EXPECT_EQ(orrin({"work", "finish", work}).exitCode, 0);
  // Finishing the item gave the kind its first sample. The 28 characters run up to and including
  // the comma after the 1, so a count such as 10 would not match.
  EXPECT_EQ(orrin({"work", "estimate", "build"}).out.substr(0, 28), "{\"kind\":\"build\",\"samples\":1,");
  // Everything here was made a moment ago, so a prune with the default age finds nothing old
  // enough.
  EXPECT_EQ(orrin({"prune"}).out, "removed 0 cards, 0 work items, 0 screenshots, 0 sessions and 0 projects\n");
}

// Each add reads the board and writes it back with one more card. Without exclusion between
// processes, two writers could start from the same board and one card would be lost, or two cards
// would get the same id.
TEST_F(Orrin, FourWritersAtOnceLoseNoCard) {
  orrin({"register", "--project", "Docs", "--name", "Main"});
  std::vector<pid_t> children;
  for (int w = 0; w < 4; ++w) {
    // The child must leave through _exit: returning would carry a second copy of the test run
    // onward.
    pid_t child = fork();
    if (child == 0) {
      for (int i = 0; i < 50; ++i) {
        auto added = runProcess(std::string(MARROWGATE_BIN_DIR) + "/orrin",
                                {"add", "--session", "docs/main", "--kind", "note", "--title", "n"});
        if (added.exitCode != 0) _exit(1);
      }
      _exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto board = BoardFile(home / "board.json").read();
  ASSERT_TRUE(board.ok()) << board.failure().message;
  std::set<std::string> ids;
  for (const auto& card : board->cards) ids.insert(card.id);
  // 4 writers times 50 cards. The count shows that no write was lost, the set that no id was given
  // twice.
  EXPECT_EQ(board->cards.size(), 200u);
  EXPECT_EQ(ids.size(), 200u);
}

TEST_F(Orrin, WatchPrintsChangesUntilStopped) {
  // 0.0001 s is a tenth of a millisecond and is refused with the same words as 0; x is no number
  // and gets the other message.
  for (std::string every : {"0", "0.0001", "x"}) {
    auto run = orrin({"watch", "--every", every});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.starts_with(every == "x" ? "--every is a number of seconds." : "--every is above zero."));
  }
  orrin({"register", "--project", "Docs", "--name", "Main"});
  std::string out = home / "watch.out";
  pid_t watcher = fork();
  if (watcher == 0) {
    // Standard output goes to a file, which the test can read again and again while the watcher
    // runs. execl returns only on failure, and 127 marks that.
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    std::string program = std::string(MARROWGATE_BIN_DIR) + "/orrin";
    execl(program.c_str(), "orrin", "watch", "--every", "0.05", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The watcher's first look at the store is its baseline; a slow start (a sanitizer build) must not
  // swallow the card under test, so notes are added until the watcher is seen printing one.
  auto printedSoFar = [&] { return testing::slurp(out); };
  // Polls every 20 ms until the text is there or the limit has passed. The last look comes after
  // the loop, so text that arrives right at the deadline still counts.
  auto waitForOutput = [&](const std::string& text, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (printedSoFar().find(text) == std::string::npos && std::chrono::steady_clock::now() < until) usleep(20000);
    return printedSoFar().find(text) != std::string::npos;
  };
  std::string probe;
  // Each round waits a second for a first line and adds another note if none came, at most 30
  // times. probe ends up as the id of the last note.
  for (int tries = 0; tries < 30 && !waitForOutput("added ", std::chrono::seconds(1)); ++tries) {
    auto added = orrin({"add", "--session", "docs/main", "--kind", "note", "--title", "Probe"});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    probe = added.out.substr(0, added.out.size() - 1);
  }
  // An earlier note may have ended the loop. The last one must be printed too before the baseline
  // is taken, or its line would fall into the exact comparison at the end.
  ASSERT_TRUE(waitForOutput("added " + probe + " \"Probe\"\n", std::chrono::seconds(10))) << printedSoFar();
  std::size_t baseline = printedSoFar().size();
  std::string card = question("docs/main");
  // Seen as added before it is answered; otherwise both changes could fall between the same two
  // looks of the watcher.
  ASSERT_TRUE(waitForOutput("added " + card, std::chrono::seconds(10))) << printedSoFar();
  answer(card);
  ASSERT_TRUE(waitForOutput("answered " + card, std::chrono::seconds(10))) << printedSoFar();
  // Four intervals of 0.05 s, time for a line printed twice to show itself.
  usleep(200000);
  kill(watcher, SIGTERM);
  waitpid(watcher, nullptr, 0);
  EXPECT_EQ(printedSoFar().substr(baseline),
            "added " + card + " \"Ship it?\"\nanswered " + card + " \"Ship it?\": Yes\n");
}

TEST_F(Orrin, RefusedImagesAndUnreadableBoards) {
  orrin({"register", "--project", "Docs", "--name", "Main"});
  std::string gif = home / "a.png", png = home / "b.png", fifo = home / "fifo.png";
  // The name says PNG and the bytes say GIF. The temporary stream closes at the end of the
  // statement, so the bytes are in the file before orrin runs.
  std::ofstream(gif) << "GIF89a";
  // Just the eight signature bytes are real. The file is accepted further down, so the check does
  // not go on to decode the image.
  std::ofstream(png, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << "body";
  fs::create_symlink(png, home / "link.png");
  // Opening a FIFO to read blocks until a writer comes, so it has to be recognised before it is
  // opened that way.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Row {
    std::string path, message;
  };
  for (const Row& row :
       std::vector<Row>{{home / "missing.png", "Image 1 was not found."},
                        {fifo, "Image 1 is not a file."},
                        {home / "link.png", "Image 1 is a link."},
                        {gif, "Image 1 is not a PNG or JPEG file."},
                        {"b.png", "Image 1 is not an absolute path on a local drive, such as /home/you/a.png."}}) {
    auto run = orrin({"add", "--session", "docs/main", "--kind", "note", "--title", "t", "--image", row.path});
    EXPECT_EQ(run.exitCode, 1) << row.path;
    EXPECT_EQ(run.err, row.message + "\n");
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(orrin({"list"}).out, "");
  // No refused image may leave a copy behind; a missing folder and an empty one are both fine.
  EXPECT_FALSE(fs::exists(home / "images") && !fs::is_empty(home / "images"));
  // The same file that was refused through the link is taken under its own path.
  EXPECT_EQ(orrin({"add", "--session", "docs/main", "--kind", "note", "--title", "t", "--image", png}).exitCode, 0);

  std::ofstream(home / "board.json") << "{ not json";
  // One command that reads and one that writes: both stop with 2.
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{"list"}, {"add", "--session", "docs/main", "--kind", "note", "--title", "t"}}) {
    auto run = orrin(arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.starts_with("The store could not be read (" + home / "board.json" + "): ")) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // The add did not replace the broken board with a new one, so its content can still be rescued.
  EXPECT_EQ(testing::slurp(home / "board.json"), "{ not json");
}

// A colour counts only after the last "=" and only in the form #RRGGBB, and it is stored in upper
// case. So "x=y=#000000" gives the tag "x=y", while "a=b" has no colour and stays whole.
TEST(FlairArguments, TagAndColor) {
  EXPECT_EQ(flairTag("Build=#ff8800"), (Flair{"Build", "#FF8800", {}}));
  EXPECT_EQ(flairTag("a=b"), (Flair{"a=b", std::nullopt, {}}));
  EXPECT_EQ(flairTag("x=y=#000000"), (Flair{"x=y", "#000000", {}}));
}

}  // namespace
}  // namespace marrowgate::cli
