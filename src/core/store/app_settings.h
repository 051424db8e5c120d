// The board window's settings, settings.json in the store home: further
// Claude Code config folders (which connecting also connects) and the lanes
// the user muted. Other keys in the file are kept as they are.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"

namespace marrowgate {

struct AppSettings {
  std::vector<std::string> claudeConfigFolders;
  std::vector<std::string> mutedLanes;
};

// What a change sets; an absent list is left as it is.
struct AppSettingsChange {
  std::optional<std::vector<std::string>> claudeConfigFolders;
  std::optional<std::vector<std::string>> mutedLanes;
};

inline constexpr std::size_t kMostClaudeConfigFolders = 8;
inline constexpr std::size_t kMostMutedLanes = 500;

// Read tolerantly: a missing, unreadable or malformed file, or one over
// 64 KiB, gives empty settings. Folders are kept when they are plain local
// paths, in order, without case-insensitive repeats, at most 8; muted lanes
// are the list's non-empty texts.
AppSettings readAppSettings(const std::string& path);

// Checks the change, then writes the file whole and renames it into place.
// A file that is there but is not a JSON object is not overwritten.
boost::asio::awaitable<Result<AppSettings>> changeAppSettings(std::string path, AppSettingsChange change);

}  // namespace marrowgate
