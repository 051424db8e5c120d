// The board window's settings, settings.json in the store home: further
// Claude Code config folders (which connecting also connects), the lanes
// the user muted, whether a card that newly waits is told with a sound, and
// how the window keeps its edge of the screen. Other keys in the file are
// kept as they are.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"

namespace marrowgate {

// How the window keeps its edge of the screen: as any window ("plain"),
// with the edge kept for it so that other windows, maximized ones too, stay
// beside it ("beside"), or above other windows ("above").
enum class DockMode { plain, beside, above };
std::string_view dockModeName(DockMode mode);
std::optional<DockMode> dockModeNamed(std::string_view name);

struct AppSettings {
  std::vector<std::string> claudeConfigFolders;
  std::vector<std::string> mutedLanes;
  bool sound = false;
  DockMode dock = DockMode::plain;
};

// What a change sets; an absent entry is left as it is.
struct AppSettingsChange {
  std::optional<std::vector<std::string>> claudeConfigFolders;
  std::optional<std::vector<std::string>> mutedLanes;
  std::optional<bool> sound;
  std::optional<DockMode> dock;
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
