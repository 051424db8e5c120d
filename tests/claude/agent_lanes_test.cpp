#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "claude/agent_lanes.h"
#include "temp_folder.h"

namespace marrowgate {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(AgentLanes, LinkRefusesUnsafeIdsAndSharesSlugs) {
  testing::TempFolder home;
  EXPECT_FALSE(linkAgentLane(home.path(), "a.b", "docs-site/main"));
  EXPECT_FALSE(linkAgentLane(home.path(), "agent", ""));
  EXPECT_FALSE(linkAgentLane(home.path(), "agent", "bad\nid"));
  EXPECT_FALSE(fs::exists(home / "wake"));

  EXPECT_TRUE(linkAgentLane(home.path(), "agent-1", "docs-site/main"));
  EXPECT_TRUE(linkAgentLane(home.path(), "agent-1", "Docs Site/Main"));
  std::string folder = home / "wake/agents/agent-1";
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  EXPECT_EQ(lanesOfAgent(home.path(), "agent-1"), std::vector<std::string>{"Docs Site/Main"});

  unlinkAgentLane(home.path(), "agent-1", "docs-site/main");
  EXPECT_TRUE(lanesOfAgent(home.path(), "agent-1").empty());
  EXPECT_TRUE(lanesOfAgent(home.path(), "nobody").empty());
  EXPECT_TRUE(lanesOfAgent(home.path(), "../x").empty());
}

TEST(AgentLanes, ReadsAtMost64PlausibleIds) {
  testing::TempFolder home;
  for (int i = 0; i < 70; ++i) ASSERT_TRUE(linkAgentLane(home.path(), "a", "s/" + std::to_string(i)));
  std::ofstream(home / "wake/agents/a/bad.lane") << "\xff\xfe";
  std::ofstream(home / "wake/agents/a/other.txt") << "s/x";
  auto lanes = lanesOfAgent(home.path(), "a");
  EXPECT_EQ(lanes.size(), 64u);
  for (const auto& lane : lanes) EXPECT_TRUE(lane.starts_with("s/")) << lane;
}

TEST(AgentLanes, SweepRemovesOnlyAgentsWhoseLinksAreAllOld) {
  testing::TempFolder home;
  ASSERT_TRUE(linkAgentLane(home.path(), "old", "s1"));
  ASSERT_TRUE(linkAgentLane(home.path(), "mixed", "s1"));
  ASSERT_TRUE(linkAgentLane(home.path(), "mixed", "s2"));
  auto now = fs::file_time_type::clock::now();
  fs::last_write_time(home / "wake/agents/old/s1.lane", now - 31 * 24h);
  fs::last_write_time(home / "wake/agents/mixed/s1.lane", now - 31 * 24h);
  fs::last_write_time(home / "wake/agents/mixed/s2.lane", now - 29 * 24h);
  sweepAgentLinks(home.path(), DateTime::now());
  EXPECT_FALSE(fs::exists(home / "wake/agents/old"));
  EXPECT_EQ(lanesOfAgent(home.path(), "mixed").size(), 2u);
}

}  // namespace
}  // namespace marrowgate
