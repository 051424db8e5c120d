#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "cli/agent_lanes.h"
#include "cli/orrin/option_readers.h"
#include "core/store/board_file.h"
#include "process_run.h"
#include "run_loop.h"

namespace marrowgate::cli {
namespace {

namespace fs = std::filesystem;
using testing::runLoop;
using testing::runProcess;

// orrin run for real against a store of its own.
class Orrin : public ::testing::Test {
 protected:
  testing::TempFolder home;
  void SetUp() override {
    setenv("MARROWGATE_HOME", home.path().c_str(), 1);
    unsetenv("CLAUDE_CODE_SESSION_ID");
  }
  void TearDown() override {
    unsetenv("MARROWGATE_HOME");
    unsetenv("CLAUDE_CODE_SESSION_ID");
  }
  testing::ProcessOutcome orrin(std::vector<std::string> arguments) {
    return runProcess(std::string(MARROWGATE_BIN_DIR) + "/orrin", arguments);
  }
  std::string question(const std::string& session) {
    auto added = orrin({"add", "--session", session, "--kind", "question", "--title", "Ship it?", "--option",
                        "Yes: ship", "--option", "No"});
    EXPECT_EQ(added.exitCode, 0) << added.err;
    return added.out.substr(0, added.out.size() - 1);
  }
  // The user answers in the window: answered, unread.
  void answer(const std::string& card) {
    BoardFile file(home / "board.json");
    ASSERT_TRUE(runLoop(file.apply([&](const Board& board) {
      Board next = board;
      for (auto& c : next.cards.edit()) {
        if (c.id != card) continue;
        c.status = CardStatus::answered;
        c.answer = CardAnswer{"Yes", std::nullopt, "2025-01-01T00:00:00Z"};
        c.unread = true;
      }
      return Result<Board>(next);
    })).ok());
  }
};

TEST_F(Orrin, UsageErrorsComeBeforeAnyWork) {
  struct Row {
    std::vector<std::string> arguments;
    std::string message;
  };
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
       }) {
    auto run = orrin(row.arguments);
    EXPECT_EQ(run.exitCode, 2) << row.message;
    EXPECT_TRUE(run.err.starts_with(row.message + "\n\n")) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(fs::exists(home / "board.json"));
}

TEST_F(Orrin, CardRoadWithExitCodes) {
  EXPECT_EQ(orrin({"register", "--project", "The Docs Site", "--name", "Main"}).out, "docs-site/main\n");
  std::string card = question("docs-site/main");
  EXPECT_TRUE(card.ends_with("-docs-site-main-1")) << card;

  auto list = orrin({"list"});
  EXPECT_EQ(list.out, card + "\tquestion\topen\tShip it?\n");
  auto get = orrin({"get", card});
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
  EXPECT_EQ(orrin({"remove", card}).exitCode, 1);
}

TEST_F(Orrin, AnswersReachTheirOwner) {
  orrin({"register", "--project", "Docs", "--name", "Main"});
  std::string card = question("docs/main");
  answer(card);
  EXPECT_EQ(orrin({"list"}).err, "");                             // no session: nothing relayed
  EXPECT_EQ(orrin({"get", card, "--session", "other"}).err, "");  // another session leaves it
  EXPECT_NE(orrin({"list", "--session", "docs/main"}).err.find("the user answered"), std::string::npos);
  EXPECT_EQ(orrin({"list", "--session", "docs/main"}).err, "");
}

TEST_F(Orrin, LaneLinksFollowTheCallingAgent) {
  setenv("CLAUDE_CODE_SESSION_ID", "agent-7", 1);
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

TEST(FlairArguments, TagAndColor) {
  EXPECT_EQ(flairTag("Build=#ff8800"), (Flair{"Build", "#FF8800", {}}));
  EXPECT_EQ(flairTag("a=b"), (Flair{"a=b", std::nullopt, {}}));
  EXPECT_EQ(flairTag("x=y=#000000"), (Flair{"x=y", "#000000", {}}));
}

}  // namespace
}  // namespace marrowgate::cli
