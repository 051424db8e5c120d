/*
 * Keeps the tie between an agent and a lane as one small file, named from the lane's session id
 * and holding that id as its text. Linking and unlinking check both ids and build the path in the
 * same way, so they meet at the same file. Listing takes the ids from the contents, not from the
 * file names, and the sweep removes an agent's links all together or not at all unless an error
 * stops it.
 */
#include "claude/agent_lanes.h"

#include <filesystem>

#include "core/base/ids.h"
#include "core/store/shared_file_replace.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "util/file_path.h"
#include "util/text.h"

namespace marrowgate {

namespace fs = std::filesystem;
using platform::joinPath;

namespace {

std::string agentsFolder(const std::string& home) { return joinPath(home, "wake", "agents"); }

// The agent's id enters the path unchanged, so callers run isSafeAgentId first.
std::string linkPath(const std::string& home, std::string_view agent, std::string_view session) {
  return joinPath(agentsFolder(home), agent, slug(session) + ".lane");
}

bool isLaneFile(const fs::directory_entry& entry) {
  std::error_code ignored;
  return entry.is_regular_file(ignored) && util::textOf(entry.path()).ends_with(".lane");
}

}  // namespace

// With neither dots nor separators allowed, "..", "a/b" and the like cannot become a folder name.
bool isSafeAgentId(std::string_view agent) {
  return !agent.empty() && agent.size() <= 100 && std::all_of(agent.begin(), agent.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

bool isPlausibleSessionId(std::string_view session) {
  // Counted in UTF-16 units, not bytes: "é" is two bytes in UTF-8 but counts as one.
  std::size_t length = util::utf16Length(session);
  return length >= 1 && length <= 200 &&
         std::none_of(session.begin(), session.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

bool linkAgentLane(const std::string& home, std::string_view agent, std::string_view session) {
  if (!isSafeAgentId(agent) || !isPlausibleSessionId(session)) return false;
  std::string path = linkPath(home, agent, session);
  // Negated because an empty error means that the file was written.
  return !platform::writeFileAtomically(path, session);
}

void unlinkAgentLane(const std::string& home, std::string_view agent, std::string_view session) {
  if (!isSafeAgentId(agent) || !isPlausibleSessionId(session)) return;
  std::error_code ignored;
  fs::remove(util::pathOf(linkPath(home, agent, session)), ignored);
}

std::vector<std::string> lanesOfAgent(const std::string& home, std::string_view agent) {
  std::vector<std::string> lanes;
  if (!isSafeAgentId(agent)) return lanes;
  std::error_code error;
  fs::directory_iterator entries(util::pathOf(joinPath(agentsFolder(home), agent)), error);
  // An error ends the loop and what was gathered so far is returned, so an agent with no folder
  // has no lanes.
  for (; !error && entries != fs::directory_iterator() && lanes.size() < kMaxAgentLanes; entries.increment(error)) {
    if (!isLaneFile(*entries)) continue;
    std::string bytes;
    if (platform::readWholeFile(util::textOf(entries->path()), bytes)) continue;
    if (bytes.size() > 201) bytes.resize(201);
    if (!util::isValidUtf8(bytes)) continue;
    std::string_view session = util::trim(bytes);
    if (isPlausibleSessionId(session)) lanes.emplace_back(session);
  }
  return lanes;
}

void sweepAgentLinks(const std::string& home, const DateTime& now) {
  std::error_code error;
  auto age = [&](const fs::directory_entry& entry) {
    auto stamp = std::chrono::file_clock::to_sys(entry.last_write_time(error));
    return now.instant - std::chrono::time_point_cast<std::chrono::microseconds>(stamp);
  };
  for (fs::directory_iterator agents(util::pathOf(agentsFolder(home)), error);
       !error && agents != fs::directory_iterator(); agents.increment(error)) {
    if (!agents->is_directory(error) || error) continue;
    // Links are gathered first and removed after the whole folder was seen, since a later entry
    // may prove recent.
    std::vector<fs::path> links;
    bool allOld = true;
    for (fs::directory_iterator entries(agents->path(), error); !error && entries != fs::directory_iterator();
         entries.increment(error)) {
      if (!isLaneFile(*entries)) continue;
      links.push_back(entries->path());
      // 2,592,000 seconds are 30 days. A link of exactly that age still counts as recent, and one
      // recent link keeps the older ones.
      if (age(*entries) <= std::chrono::seconds(2592000)) allOld = false;
    }
    if (error) return;
    if (!allOld) continue;
    for (const auto& link : links) fs::remove(link, error);
    if (error) return;
    // A file without the .lane ending is left alone and keeps the folder.
    if (fs::is_empty(agents->path(), error) && !error) fs::remove(agents->path(), error);
    if (error) return;
  }
}

}  // namespace marrowgate
