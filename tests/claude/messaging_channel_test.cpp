// Writing to a Claude Code session's messaging socket, against real Unix
// sockets: what is sent, and the sockets that are refused before anything
// is written.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "claude/messaging_channel.h"
#include "temp_folder.h"
#include "unix_listener.h"

namespace marrowgate::claude {
namespace {

namespace fs = std::filesystem;
using testing::UnixListener;

// Gives each test a fresh root holding a cc-socks folder that passes the channel's checks, so a
// refusal comes from the one thing a test changes. The two paths are built from root, which
// therefore has to be declared first.
class MessagingChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder);
    // The mode of a newly created folder depends on the umask and may let others in, which the
    // channel refuses, so it is set outright.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  }
  // The token holds a quote so that the auth line shows its escaping. A refused or ended delivery
  // is still an ok result; a failed result is recorded here and becomes a refusal with the reason
  // "failed", so the calling test can go on.
  MessageSending send(const std::string& path, std::string_view text = "hi") {
    SessionRegistration registration;
    registration.socket = path;
    registration.token = "t0k\"en";
    registration.name = "a";
    Result<MessageSending> sent = sendUserMessage(registration, text);
    EXPECT_TRUE(sent.ok()) << sent.failure().message;
    return sent.ok() ? *sent : MessageSending{MessageDelivery::refused, "failed"};
  }

  testing::TempFolder root;
  std::string folder = root / "cc-socks";
  std::string socket = folder + "/4242.sock";
};

TEST_F(MessagingChannel, SendsTheAuthLineAndTheUserMessage) {
  UnixListener listener(socket);
  ASSERT_TRUE(listener.bound());
  EXPECT_EQ(send(socket, "Stop, \"the build\" is broken\nnow").delivery, MessageDelivery::delivered);
  // Two JSON lines, the auth line first. The line feed inside the text is sent as an escaped \n,
  // so the message stays on one line.
  EXPECT_EQ(
      listener.nextMessage(),
      "{\"type\":\"auth\",\"token\":\"t0k\\\"en\"}\n"
      "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"Stop, \\\"the build\\\" is broken\\nnow\"}}\n");
}

TEST_F(MessagingChannel, AnEndedOrBusySessionIsToldAsSuch) {
  EXPECT_EQ(send(socket).delivery, MessageDelivery::ended);  // no socket at all
  {
    UnixListener crashed(socket);
    crashed.close();  // the file stays, nobody listens
    EXPECT_EQ(send(socket).delivery, MessageDelivery::ended);
    // A socket cannot be bound to a path that exists, so the stale file has to go before the next
    // listener.
    fs::remove(socket);
  }
  // A session that takes no connection now: its queue is full.
  UnixListener stuck(socket, 0);
  ASSERT_TRUE(stuck.bound());
  std::vector<int> waiting;
  MessageDelivery delivery = MessageDelivery::delivered;
  // The system may still queue a few connections, so the first sends can succeed. Sending goes on
  // until one is not delivered; 16 deliveries in a row fail the check below.
  for (int tries = 0; tries < 16 && delivery == MessageDelivery::delivered; ++tries) delivery = send(socket).delivery;
  EXPECT_EQ(delivery, MessageDelivery::busy);
}

TEST_F(MessagingChannel, RefusesASocketThatIsNotTheUsersOwnSessions) {
  struct Case {
    std::string name;
    std::function<std::string()> place;  // makes the socket; yields its path
    std::string reason;
  };
  // Keeps the listeners open past the loop, so that the end of the test can ask each one whether
  // anything reached it.
  std::vector<std::unique_ptr<UnixListener>> listeners;
  auto listenAt = [&](const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    listeners.push_back(std::make_unique<UnixListener>(path));
    return path;
  };
  // The first two cases are refused for the text of the path alone and make no socket. The dotted
  // path would lead back to the good folder, and is refused all the same.
  std::vector<Case> cases = {
      {"relative", [] { return std::string("cc-socks/1.sock"); }, "it is not an absolute path to a .sock file"},
      {"dots", [&] { return folder + "/../cc-socks/1.sock"; }, "it is not an absolute path to a .sock file"},
      {"other folder", [&] { return listenAt(root / "sockets/1.sock"); }, "it is not in Claude Code's cc-socks folder"},
      {"open folder",
       [&] {
         // The reason expected is the folder's mode, so the name cc-socks-1000 itself is accepted.
         std::string path = listenAt(root / "open/cc-socks-1000/1.sock");
         fs::permissions(root / "open/cc-socks-1000", fs::perms(0755), fs::perm_options::replace);
         return path;
       },
       "its folder is open to other users"},
      {"linked folder",
       [&] {
         // The socket lies in the good folder; just the way to it, through the link, is wrong.
         listenAt(folder + "/2.sock");
         fs::create_directories(root / "link");
         fs::create_directory_symlink(folder, root / "link/cc-socks");
         return root / "link/cc-socks/2.sock";
       },
       "its folder is a link or not a folder"},
      {"open socket",
       [&] {
         // The folder keeps its owner-only mode, so the socket's own mode decides.
         std::string path = listenAt(folder + "/3.sock");
         fs::permissions(path, fs::perms(0666), fs::perm_options::replace);
         return path;
       },
       "it is open to other users"},
      {"not a socket",
       [&] {
         std::ofstream(folder + "/4.sock") << "x";
         return folder + "/4.sock";
       },
       "it is not a socket"},
  };
  if (::geteuid() == 0) {  // only root can give a file away
    cases.push_back({"another user's socket",
                     [&] {
                       std::string path = listenAt(folder + "/5.sock");
                       EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);
                       return path;
                     },
                     "it belongs to another user"});
    cases.push_back({"another user's folder",
                     [&] {
                       std::string path = listenAt(root / "theirs/cc-socks/6.sock");
                       // Under a common umask this folder is open to others too, so the reason
                       // expected also puts the owner check before the mode check.
                       EXPECT_EQ(::chown((root / "theirs/cc-socks").c_str(), 65534, 65534), 0);
                       return path;
                     },
                     "its folder belongs to another user"});
  }
  for (const Case& each : cases) {
    // The socket is made here, just before its send, not when the table is built.
    MessageSending sent = send(each.place());
    EXPECT_EQ(sent.delivery, MessageDelivery::refused) << each.name;
    EXPECT_EQ(sent.reason, each.reason) << each.name;
  }
  for (auto& listener : listeners)
    EXPECT_EQ(listener->nextMessage(), std::nullopt) << "a refused socket was written to";
}

}  // namespace
}  // namespace marrowgate::claude
