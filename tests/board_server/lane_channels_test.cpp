// Which lanes the board app can write to the agent of, from the sessions'
// registrations and the agents' lane links, and what becomes of a message:
// real files in a scratch store and real Unix sockets.
#include "board_server/lane_channels.h"

#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "claude/agent_lanes.h"
#include "temp_folder.h"
#include "unix_listener.h"

namespace marrowgate::board_server {
namespace {

namespace fs = std::filesystem;

// Sets up a scratch store in which a session is a registration file, lane links and a socket path.
// The functions under test read the same location, so a test decides whether a session is running
// by binding a listener at its path or leaving it unbound.
class LaneChannels : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(sockets);
    // With replace, the folder ends up with the owner's permissions alone, whatever the umask left
    // for others.
    fs::permissions(sockets, fs::perms::owner_all, fs::perm_options::replace);
  }
  // A registration as orrin_register writes it, with the lanes its agent owns.
  void registerSession(const std::string& agent, const std::string& socket, const std::string& at,
                       const std::vector<std::string>& lanes) {
    // The token carries the agent's name, so a received message shows which session it was meant
    // for. The claude_pid is this test's own, a running process, so a session counts as ended here
    // through its missing socket and not through a dead process. Doubled braces are fmt's way to
    // write a single one.
    testing::writeFile(location.sessionsFolder() + "/" + agent + ".json",
                       fmt::format(R"({{"socket":"{}","token":"secret-{}","cwd":"/w","name":"{}","at":"{}",)"
                                   R"("session_id":"{}","claude_pid":"{}"}})",
                                   socket, agent, agent, at, agent, ::getpid()));
    // A failed ASSERT_TRUE leaves only this helper, not the test that called it.
    for (const std::string& lane : lanes) ASSERT_TRUE(linkAgentLane(location.home(), agent, lane));
  }
  // Keyed by lane, so the order of the channels does not matter; if a lane came twice, the later
  // entry would win.
  std::map<std::string, bool> endedByLane() const {
    std::map<std::string, bool> found;
    for (const LaneChannel& channel : laneChannelsOf(location)) found[channel.lane] = channel.ended;
    return found;
  }

  // Must stay first, since location and sockets are built from its path.
  testing::TempFolder home;
  StoreLocation location = StoreLocation::resolve({{"MARROWGATE_HOME", home.path()}});
  std::string sockets = home / "run/cc-socks";
};

TEST_F(LaneChannels, EachLaneReachesItsAgentsRunningSession) {
  testing::UnixListener live(sockets + "/100.sock");
  ASSERT_TRUE(live.bound());
  registerSession("agent-new", sockets + "/100.sock", "2026-12-17T10:00:00+00:00", {"docs/main", "docs/api"});
  // An older session of another agent that has ended: its socket is gone.
  registerSession("agent-old", sockets + "/99.sock", "2026-12-17T11:00:00+00:00", {"docs/main", "web/ui"});
  // Both agents own docs/main, and agent-old's registration has the later time, 11:00 against
  // 10:00. The lane still counts as running, because a session whose socket answers goes before
  // one that is gone. web/ui has only agent-old, so it is ended.
  EXPECT_EQ(endedByLane(), (std::map<std::string, bool>{{"docs/api", false}, {"docs/main", false}, {"web/ui", true}}));

  MessageReport sent = messageLaneOf(location, "docs/main", "Stop, the build is broken");
  EXPECT_EQ(sent.outcome, MessageOutcome::delivered);
  EXPECT_EQ(sent.sentence,
            "Sent to the Claude Code session of docs/main. Claude Code gives it to the agent at its next step, as a "
            "message from another Claude session.");
  // The listener gets the token line first and the message after it; the token shows that
  // agent-new was chosen for the shared lane.
  std::optional<std::string> got = live.nextMessage();
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->starts_with(R"({"type":"auth","token":"secret-agent-new"})"
                               "\n"))
      << *got;
  EXPECT_NE(got->find(R"("content":"Stop, the build is broken")"), std::string::npos) << *got;

  // The ended session is told as such, and its registration goes.
  MessageReport ended = messageLaneOf(location, "web/ui", "hello");
  EXPECT_EQ(ended.outcome, MessageOutcome::ended);
  EXPECT_EQ(ended.sentence, "The Claude Code session of web/ui has ended, so the message was not sent.");
  EXPECT_FALSE(fs::exists(location.sessionsFolder() + "/agent-old.json"));
  // With its only registration gone, web/ui is no longer listed at all, not even as ended.
  EXPECT_EQ(endedByLane().count("web/ui"), 0u);

  // No agent was ever linked to this lane, which is reported differently from a session that has
  // ended.
  MessageReport none = messageLaneOf(location, "web/other", "hello");
  EXPECT_EQ(none.outcome, MessageOutcome::noSession);
  EXPECT_EQ(none.sentence,
            "No Claude Code session of web/other is registered to take messages. Run orrin connect, then start the "
            "session again.");
}

TEST_F(LaneChannels, ARegisteredSocketOutsideClaudeCodesFolderIsNeverWrittenTo) {
  fs::create_directories(home / "elsewhere");
  // This listener is really bound and could take a message, so the refusal below comes from where
  // the socket lies and not from a failed connection.
  testing::UnixListener planted(home / "elsewhere/1.sock");
  ASSERT_TRUE(planted.bound());
  registerSession("agent-x", home / "elsewhere/1.sock", "2026-12-17T10:00:00+00:00", {"docs/main"});
  MessageReport refused = messageLaneOf(location, "docs/main", "hello");
  EXPECT_EQ(refused.outcome, MessageOutcome::refused);
  EXPECT_EQ(refused.sentence,
            "The messaging socket registered for docs/main is not one of your own Claude Code sessions' (it is not in "
            "Claude Code's cc-socks folder), so nothing was sent.");
  // Not even the line with the session's token may reach a socket outside the folder.
  EXPECT_EQ(planted.nextMessage(), std::nullopt);
}

}  // namespace
}  // namespace marrowgate::board_server
