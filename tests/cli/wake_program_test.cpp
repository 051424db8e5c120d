// orrin_wake through its real contract: Claude Code starts it with the hook
// input on standard input and CLAUDE_PID naming the agent; the board changes
// the way the window changes it, through the lock; the hook answers with
// lines on standard error and exit code 2, or exit 0 and silence.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "background_process.h"
#include "core/base/time_format.h"
#include "core/store/board_file.h"
#include "run_loop.h"
#include "temp_folder.h"
#include "unix_listener.h"
#include "util/json_parse.h"

namespace marrowgate::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kAgent = "agent-7_x";

class OrrinWake : public ::testing::Test {
 protected:
  void SetUp() override {
    session = orrin({"register", "--project", "proj", "--name", "main"});
    question = orrin({"add", "--session", session, "--kind", "question", "--title", "Ship it?", "--option", "yes",
                      "--option", "no"});
    ASSERT_EQ(session, "proj/main");
  }

  std::map<std::string, std::string> environment(std::map<std::string, std::string> extra = {}) const {
    extra["MARROWGATE_HOME"] = home.path();
    extra.try_emplace("CLAUDE_PID", "");
    extra.try_emplace("CLAUDE_CODE_SESSION_ID", std::string(kAgent));
    return extra;
  }

  // Runs orrin as the agent does and yields its first line of output.
  std::string orrin(const std::vector<std::string>& arguments) const {
    BackgroundProcess process(binPath("orrin"), arguments, {.environment = environment()});
    auto outcome = process.wait();
    EXPECT_TRUE(outcome && outcome->exitCode == 0) << (outcome ? outcome->err : "still running");
    std::string out = outcome ? outcome->out : "";
    return out.substr(0, out.find('\n'));
  }

  std::unique_ptr<BackgroundProcess> startHook(std::optional<std::string> input,
                                               std::vector<std::string> arguments = {},
                                               std::map<std::string, std::string> extra = {}) const {
    return std::make_unique<BackgroundProcess>(binPath("orrin_wake"), arguments,
                                               ProcessOptions{.environment = environment(extra), .input = input});
  }
  std::string hookInput() const { return fmt::format(R"({{"session_id":"{}","hook_event_name":"Stop"}})", kAgent); }

  // Waits until the log has the line count times.
  bool logged(const std::string& text, int count = 1) const {
    for (int i = 0; i < 1000; ++i) {
      std::string log = slurp(home / "marrowgate.log");
      int seen = 0;
      for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++seen;
      if (seen >= count) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  void change(std::function<void(Board&)> edit) const {
    BoardFile file(home / "board.json");
    Result<Done> done = runLoop(file.apply([&](const Board& board) -> Result<Board> {
      Board next = board;
      edit(next);
      return next;
    }));
    ASSERT_TRUE(done.ok()) << done.failure().message;
  }
  Board board() const { return BoardFile(home / "board.json").read().value(); }

  // As the window does when the user answers a question.
  void answer(const std::string& card, const std::string& option) const {
    change([&](Board& b) {
      for (Card& c : b.cards.edit()) {
        if (c.id != card) continue;
        c.status = CardStatus::answered;
        c.answer = CardAnswer{option, std::nullopt, formatIsoLocal(DateTime::now())};
        c.unread = true;
      }
    });
  }

  TempFolder home;
  BackgroundProcess agent{"sleep", {"300"}};
  std::string session, question;
};

// Each act is told once: the hook that tells it marks its card seen, so no
// later hook and no call of the agent tells it again.
TEST_F(OrrinWake, WakesOnceForEachActAndMarksItTold) {
  std::string note = orrin({"add", "--session", session, "--kind", "note", "--title", "FYI"});
  std::string second = orrin(
      {"add", "--session", session, "--kind", "question", "--title", "Deploy?", "--option", "yes", "--option", "no"});
  auto hook = startHook(hookInput(), {}, {{"CLAUDE_PID", std::to_string(agent.pid())}});
  ASSERT_TRUE(logged("wake: watching 2 card(s) and screenshots of proj/main"));
  EXPECT_FALSE(hook->wait(300ms)) << "woke with nothing to tell";

  answer(question, "yes");
  auto outcome = hook->wait(10s);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->exitCode, 2);
  EXPECT_EQ(outcome->err, fmt::format("Marrowgate: the user answered \"Ship it?\": yes (card {}).\n", question));
  EXPECT_EQ(outcome->out, "");
  EXPECT_TRUE(logged("wake: waking proj/main: 1 card(s) acted on, 0 screenshot(s)"));
  EXPECT_FALSE(board().card(question)->unread);
  EXPECT_FALSE(std::filesystem::exists(home / ("wake/" + std::string(kAgent) + ".owner")));

  // The next hook does not wake for the same act...
  auto again = startHook(hookInput(), {"--timeout", "1"})->wait(10s);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->exitCode, 0);
  EXPECT_EQ(again->err, "");

  // ...but a new act wakes it, told alone.
  answer(second, "no");
  auto next = startHook(hookInput(), {"--timeout", "5"})->wait(10s);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->exitCode, 2);
  EXPECT_EQ(next->err, fmt::format("Marrowgate: the user answered \"Deploy?\": no (card {}).\n", second));

  // The agent's next call has nothing left to tell.
  BackgroundProcess listed(binPath("orrin"), {"list", "--session", session}, {.environment = environment()});
  auto list = listed.wait();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->err, "");
}

// Claude Code takes only so many wakes in a row. Past them the hook writes
// to the session's messaging channel, whose message starts a turn; a turn
// the user or a message began starts the count anew; a run nobody attends,
// which would drop the wake, leaves the act unread for the agent's next call.
TEST_F(OrrinWake, PastTheWakesInARowTellsThroughTheMessagingChannel) {
  const std::string folder = home / "cc-socks";
  std::filesystem::create_directory(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  UnixListener channel(folder + "/4242.sock");
  ASSERT_TRUE(channel.bound());
  const std::map<std::string, std::string> withChannel{{"CLAUDE_CODE_MESSAGING_SOCKET", folder + "/4242.sock"},
                                                       {"CLAUDE_CODE_MESSAGING_TOKEN", "t0ken"}};
  auto afterWake = fmt::format(R"({{"session_id":"{}","stop_hook_active":true}})", kAgent);
  auto line = [](const std::string& card) {
    return fmt::format("Marrowgate: the user answered \"Step?\": yes (card {}).", card);
  };
  auto ask = [&] {
    std::string card = orrin(
        {"add", "--session", session, "--kind", "question", "--title", "Step?", "--option", "yes", "--option", "no"});
    answer(card, "yes");
    return card;
  };

  for (int wake = 0; wake < 8; ++wake) {
    std::string card = ask();
    auto woken = startHook(wake == 0 ? hookInput() : afterWake, {"--timeout", "1"}, withChannel)->wait(10s);
    ASSERT_TRUE(woken);
    EXPECT_EQ(woken->exitCode, 2) << wake;
    EXPECT_EQ(woken->err, line(card) + "\n");
  }
  std::string unattended = ask();
  auto left = startHook(afterWake, {"--timeout", "1"}, {{"CLAUDE_CODE_ENTRYPOINT", "sdk-cli"}})->wait(10s);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->exitCode, 0);
  EXPECT_EQ(left->err, "");
  EXPECT_TRUE(board().card(unattended)->unread);

  auto messaged = startHook(afterWake, {"--timeout", "1"}, withChannel)->wait(10s);
  ASSERT_TRUE(messaged);
  EXPECT_EQ(messaged->exitCode, 0);
  EXPECT_EQ(messaged->err, "");
  std::string message = channel.nextMessage().value_or("");
  auto lineEnd = message.find('\n');
  EXPECT_EQ(message.substr(0, lineEnd), R"({"type":"auth","token":"t0ken"})");
  EXPECT_EQ(util::parseJson(message.substr(lineEnd + 1)).value.at("message"),
            (boost::json::object{{"role", "user"}, {"content", line(unattended)}}))
      << message;
  EXPECT_FALSE(board().card(unattended)->unread);
  EXPECT_TRUE(logged("wake: messaging proj/main: 1 card(s) acted on"));

  // The turn the message began ends a stop that no wake began.
  std::string card = ask();
  auto woken = startHook(hookInput(), {"--timeout", "1"}, withChannel)->wait(10s);
  ASSERT_TRUE(woken);
  EXPECT_EQ(woken->exitCode, 2);
  EXPECT_EQ(woken->err, line(card) + "\n");
  EXPECT_EQ(channel.nextMessage(), std::nullopt);
}

// With no channel to the session, the wake past those Claude Code takes in a
// row is held until the user types: the lane says so until a stop that no
// wake began, or a write of its agent.
TEST_F(OrrinWake, PastTheWakesInARowWithNoChannelTheLaneSaysTheUserMustType) {
  auto afterWake = fmt::format(R"({{"session_id":"{}","stop_hook_active":true}})", kAgent);
  for (int wake = 0; wake < 9; ++wake) {
    std::string card = orrin(
        {"add", "--session", session, "--kind", "question", "--title", "Step?", "--option", "yes", "--option", "no"});
    answer(card, "yes");
    auto woken = startHook(wake == 0 ? hookInput() : afterWake, {"--timeout", "1"})->wait(10s);
    ASSERT_TRUE(woken);
    EXPECT_EQ(woken->exitCode, 2) << wake;
    EXPECT_EQ(board().session(session)->wakesHeldSince.has_value(), wake == 8) << wake;
  }
  EXPECT_TRUE(logged("wakes of proj/main in a row: Claude Code holds this one until the user types"));

  auto typed = startHook(hookInput(), {"--timeout", "1"})->wait(10s);
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->exitCode, 0);
  EXPECT_FALSE(board().session(session)->wakesHeldSince.has_value());
}

TEST_F(OrrinWake, TellsWhatIsAlreadyDueOnTheFirstPass) {
  answer(question, "no");
  // A screenshot with no window title and a note over two lines.
  change([](Board& b) {
    b.screenshots.edit().push_back(Screenshot{"shot-1", "proj/main", "shots/s1.png", "", "a\n  b", "", {}, {}});
    b.screenshots.edit().push_back(Screenshot{"shot-2", "proj/main", "shots/s2.png", "Editor", "", "", {}, {}});
    b.screenshots.edit().push_back(Screenshot{"shot-3", "other/lane", "shots/s3.png", "", "", "", {}, {}});
  });
  // Held for one second only: it wakes on its first look, before any pause.
  auto outcome = startHook(hookInput(), {"--timeout", "1"})->wait(10s);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->exitCode, 2);
  EXPECT_EQ(outcome->err, fmt::format("Marrowgate: the user answered \"Ship it?\": no (card {}).\n"
                                      "Marrowgate: the user sent a screenshot: {}/shots/s1.png (note: a b)\n"
                                      "Marrowgate: the user sent a screenshot of \"Editor\": {}/shots/s2.png\n",
                                      question, home.path(), home.path()));
  Board after = board();
  EXPECT_TRUE(after.screenshot("shot-1")->delivered.has_value());
  EXPECT_TRUE(after.screenshot("shot-2")->delivered.has_value());
  EXPECT_FALSE(after.screenshot("shot-3")->delivered.has_value());
}

TEST_F(OrrinWake, TellsAnUpdateOncePerAgentAndALivenessCheckOncePerSession) {
  change([&](Board& b) {
    b.updating = UpdateNotice{"update-1", formatIsoLocal(DateTime::now()), "", {}};
    b.sessions.edit()[0].liveCheck = LiveCheck{"check-1", formatIsoLocal(DateTime::now()), "", {question}, {}};
  });
  auto outcome = startHook(hookInput())->wait(10s);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->exitCode, 2);
  EXPECT_EQ(outcome->err,
            fmt::format("Marrowgate: Marrowgate is updating and will be back soon. Reconnect then: call any Marrowgate "
                        "tool after that time.\n"
                        "Marrowgate: are these still live? Confirm with confirm_live (orrin confirm --session "
                        "proj/main), or remove the stale ones: \"Ship it?\" ({}).\n",
                        question));
  EXPECT_EQ(slurp(home / ("wake/" + std::string(kAgent) + ".update")), "update-1");
  EXPECT_EQ(slurp(home / "wake/proj-main.live"), "check-1");
  EXPECT_TRUE(logged(", update update-1, check check-1"));

  // The next hook of the same agent has nothing new to tell.
  auto again = startHook(hookInput(), {"--timeout", "3"})->wait(10s);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->exitCode, 0);
  EXPECT_EQ(again->err, "");
}

TEST_F(OrrinWake, ANewerHookForTheSameAgentTakesOver) {
  auto older = startHook(hookInput(), {}, {{"CLAUDE_PID", std::to_string(agent.pid())}});
  ASSERT_TRUE(logged("wake: watching", 1));
  auto newer = startHook(hookInput(), {}, {{"CLAUDE_PID", std::to_string(agent.pid())}});
  ASSERT_TRUE(logged("wake: watching", 2));
  std::string owner = home / ("wake/" + std::string(kAgent) + ".owner");
  std::string newerToken = slurp(owner);
  EXPECT_TRUE(newerToken.starts_with(std::to_string(newer->pid()) + "-")) << newerToken;

  auto outcome = older->wait(5s);
  ASSERT_TRUE(outcome) << "the older hook did not give way";
  EXPECT_EQ(outcome->exitCode, 0);
  EXPECT_EQ(outcome->err, "");
  EXPECT_EQ(slurp(owner), newerToken);

  // The newer one still wakes the agent.
  answer(question, "yes");
  auto woken = newer->wait(10s);
  ASSERT_TRUE(woken);
  EXPECT_EQ(woken->exitCode, 2);
}

TEST_F(OrrinWake, EndsQuietlyWithTheAgentProcess) {
  // The agent ends while the hook holds.
  BackgroundProcess shortAgent("sleep", {"300"});
  auto hook = startHook(hookInput(), {}, {{"CLAUDE_PID", std::to_string(shortAgent.pid())}});
  ASSERT_TRUE(logged("wake: watching"));
  ::kill(shortAgent.pid(), SIGKILL);
  ASSERT_TRUE(shortAgent.wait(5s));
  auto outcome = hook->wait(5s);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->exitCode, 0);
  EXPECT_EQ(outcome->err, "");
  EXPECT_TRUE(logged("wake: the agent watching proj/main has ended"));
  EXPECT_FALSE(std::filesystem::exists(home / ("wake/" + std::string(kAgent) + ".owner")));

  // An agent that has already ended when the hook starts: the hook ends on its
  // first pass, tells nothing even with an answer due, and never vouches.
  change([](Board& b) { b.sessions.edit()[0].seen = "2026-01-01T10:00:00.000+00:00"; });
  answer(question, "yes");
  auto started = std::chrono::steady_clock::now();
  auto ended = startHook(hookInput(), {}, {{"CLAUDE_PID", std::to_string(shortAgent.pid())}})->wait(10s);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->exitCode, 0);
  EXPECT_EQ(ended->err, "");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(board().session("proj/main")->seen, "2026-01-01T10:00:00.000+00:00");
  EXPECT_TRUE(board().card(question)->unread);
}

// claude -p waits for its hooks: in a run nobody attends the hook tells what
// is due on its first look and otherwise ends at once.
TEST_F(OrrinWake, AnUnattendedRunIsNeverHeld) {
  for (auto [name, value] : {std::pair{"CLAUDE_CODE_SESSION_ATTENDED", "0"}, {"CLAUDE_CODE_ENTRYPOINT", "sdk-cli"}}) {
    std::map<std::string, std::string> unattended{{"CLAUDE_PID", std::to_string(agent.pid())}, {name, value}};
    auto started = std::chrono::steady_clock::now();
    auto idle = startHook(hookInput(), {}, unattended)->wait(10s);
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->exitCode, 0) << name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << name;
  }
  answer(question, "yes");
  auto woken =
      startHook(hookInput(), {}, {{"CLAUDE_PID", std::to_string(agent.pid())}, {"CLAUDE_CODE_SESSION_ATTENDED", "0"}})
          ->wait(10s);
  ASSERT_TRUE(woken);
  EXPECT_EQ(woken->exitCode, 2);
  EXPECT_EQ(woken->err, fmt::format("Marrowgate: the user answered \"Ship it?\": yes (card {}).\n", question));
}

TEST_F(OrrinWake, VouchesForAQuietSessionWhileTheAgentLives) {
  change([](Board& b) { b.sessions.edit()[0].seen = "2026-01-01T10:00:00.000+00:00"; });
  auto hook = startHook(hookInput(), {}, {{"CLAUDE_PID", std::to_string(agent.pid())}});
  ASSERT_TRUE(logged("wake: vouched for proj/main"));
  auto seen = tryParseTime(board().session("proj/main")->seen);
  ASSERT_TRUE(seen);
  EXPECT_LT(DateTime::now().instant - seen->instant, 1min);
  EXPECT_FALSE(hook->wait(100ms)) << "vouching woke the agent";
}

TEST_F(OrrinWake, BrokenInputNeverWakes) {
  const std::vector<std::pair<std::optional<std::string>, std::vector<std::string>>> calls = {
      {"not json", {}},
      {R"(["agent-7_x"])", {}},
      {R"({"hook_event_name":"Stop"})", {}},
      {R"({"session_id":"agent 7"})", {}},
      {R"({"session_id":"agent/7"})", {}},
      {R"({"session_id":17})", {}},
      {std::nullopt, {}},
      {R"({"session_id":"agent-without-lanes"})", {}},
      {hookInput(), {"--no-such-option"}},
  };
  answer(question, "yes");  // due at once for any hook that watches the lane
  std::string before = slurp(home / "board.json");
  for (const auto& [input, arguments] : calls) {
    auto outcome = startHook(input, arguments)->wait(5s);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->exitCode, 0) << input.value_or("(none)");
  }
  EXPECT_EQ(slurp(home / "board.json"), before);

  for (std::string timeout : {"0", "x", "-5", "1.5"}) {
    auto outcome = startHook(hookInput(), {"--timeout", timeout})->wait(5s);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->exitCode, 0);
    EXPECT_TRUE(outcome->err.starts_with("Usage: orrin_wake [--session ID]... [--timeout SECONDS]\n")) << outcome->err;
  }
  EXPECT_EQ(slurp(home / "board.json"), before);
}

TEST_F(OrrinWake, WatchesGivenSessionsWithoutAnAgent) {
  std::string other = orrin({"register", "--project", "proj", "--name", "side"});
  std::string card = orrin({"add", "--session", other, "--kind", "launch", "--title", "Run", "--command", "make"});
  auto hook = startHook(std::nullopt, {"--session", other, "--session", ""});
  ASSERT_TRUE(logged("wake: watching 1 card(s) and screenshots of proj/side"));
  EXPECT_TRUE(std::filesystem::exists(home / "wake/proj-side.owner"));
  change([&](Board& b) {
    for (Card& c : b.cards.edit()) {
      if (c.id != card) continue;
      c.status = CardStatus::dismissed;  // as the window dismisses it
      c.unread = true;
    }
  });
  auto outcome = hook->wait(10s);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->exitCode, 2);
  EXPECT_NE(outcome->err.find(card), std::string::npos) << outcome->err;
}

}  // namespace
}  // namespace marrowgate::testing
