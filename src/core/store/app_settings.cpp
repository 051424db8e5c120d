/*
 * Reads the settings from a JSON object and merges changes into it. Reading is lenient: an entry
 * of the wrong kind is skipped or falls back to its default. Changing is strict: the whole change
 * is checked before the file is looked at, then only the keys it names are replaced in the object
 * just read, and the result is written in one piece. Both ways end in the same conversion from
 * object to settings, so a saved change is reported as a later read would see it.
 */
#include "core/store/app_settings.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>
#include <boost/json/value_from.hpp>

#include "core/base/file_error.h"
#include "core/store/shared_file_replace.h"
#include "platform/files.h"
#include "platform/local_files.h"
#include "platform/paths.h"
#include "util/file_path.h"
#include "util/json_parse.h"
#include "util/json_write.h"
#include "util/text.h"

namespace marrowgate {

namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLargestFile = 65536;
// These names are the file's format. After renaming one, a saved entry would stay behind as an
// unknown key and its setting would read as the default.
constexpr std::string_view kFoldersKey = "claude_config_folders";
constexpr std::string_view kMutedKey = "muted_lanes";
constexpr std::string_view kSoundKey = "sound";
constexpr std::string_view kDockKey = "dock";

// Compares the spelling only, ignoring ASCII case; the disk is not asked, so two different paths
// to one folder count as two folders.
bool sameFolder(const std::string& a, const std::string& b) { return util::asciiLower(a) == util::asciiLower(b); }

// The file's object; nothing when there is no file; a failure when there is
// one that cannot be taken as settings.
Result<std::optional<json::object>> readObject(const std::string& path) {
  std::error_code error;
  // The link itself is looked at, not its target: a link to a missing file counts as present and
  // ends as a read failure, not as "no file", so a change does not replace it.
  if (!fs::exists(fs::symlink_status(util::pathOf(path), error))) return std::optional<json::object>();
  auto size = fs::file_size(util::pathOf(path), error);
  std::string text;
  if (!error && size <= kLargestFile) error = platform::readWholeFile(path, text);
  if (error) return fileFailure("Could not read the settings", error, path);
  if (text.size() > kLargestFile) return Failure::unreadable(fmt::format("{} is larger than 64 KiB.", path));
  if (util::trim(text).empty()) return std::optional<json::object>(json::object());
  util::JsonParseResult parsed = util::parseJson(text);
  if (!parsed.ok() || !parsed.value.is_object()) {
    return Failure::unreadable(fmt::format("{} is not a JSON object.", path));
  }
  return std::optional<json::object>(std::move(parsed.value.get_object()));
}

std::vector<std::string> foldersOf(const json::object& settings) {
  std::vector<std::string> folders;
  const json::value* listed = settings.if_contains(kFoldersKey);
  if (listed == nullptr || !listed->is_array()) return folders;
  for (const json::value& entry : listed->get_array()) {
    if (!entry.is_string() || !platform::isPlainLocalPath(entry.get_string())) continue;
    std::string folder(entry.get_string());
    // The first spelling wins. Repeats are dropped before the limit counts, so nine entries with
    // one repeat still give eight folders.
    if (std::any_of(folders.begin(), folders.end(),
                    [&](const std::string& kept) { return sameFolder(kept, folder); })) {
      continue;
    }
    folders.push_back(std::move(folder));
    if (folders.size() == kMostClaudeConfigFolders) break;
  }
  return folders;
}

// The limits that checkChange sets on the number and length of lanes are not applied here, and
// repeats stay.
std::vector<std::string> mutedOf(const json::object& settings) {
  std::vector<std::string> lanes;
  const json::value* listed = settings.if_contains(kMutedKey);
  if (listed == nullptr || !listed->is_array()) return lanes;
  for (const json::value& entry : listed->get_array()) {
    if (entry.is_string() && !entry.get_string().empty()) lanes.emplace_back(entry.get_string());
  }
  return lanes;
}

// The settings of the file's object, each read tolerantly.
AppSettings settingsOf(const json::object& settings) {
  // Filled by position, so the folders and the lanes must remain the first two members of
  // AppSettings, in that order.
  AppSettings read{foldersOf(settings), mutedOf(settings)};
  const json::value* sound = settings.if_contains(kSoundKey);
  // Only a JSON true turns the sound on; 1 or "true" leaves it off.
  read.sound = sound != nullptr && sound->is_bool() && sound->get_bool();
  const json::value* dock = settings.if_contains(kDockKey);
  if (dock != nullptr && dock->is_string()) read.dock = dockModeNamed(dock->get_string()).value_or(DockMode::plain);
  return read;
}

// Refuses what foldersOf would silently skip, so that the caller learns of it. A list that is
// present but empty passes and clears the setting.
std::optional<Failure> checkChange(const AppSettingsChange& change) {
  if (const auto& folders = change.claudeConfigFolders) {
    if (folders->size() > kMostClaudeConfigFolders) {
      return Failure::invalid(fmt::format("At most {} further config folders can be kept.", kMostClaudeConfigFolders));
    }
    for (std::size_t i = 0; i < folders->size(); ++i) {
      const std::string& folder = (*folders)[i];
      if (!platform::isPlainLocalPath(folder)) {
        return Failure::invalid(fmt::format("\"{}\" is not a full path of a folder on this machine.", folder));
      }
      // Compares each folder with those before it; the limit of 8 above keeps this to 28
      // comparisons at most.
      for (std::size_t j = 0; j < i; ++j) {
        if (sameFolder((*folders)[j], folder)) return Failure::invalid(fmt::format("\"{}\" is listed twice.", folder));
      }
    }
  }
  if (const auto& lanes = change.mutedLanes) {
    if (lanes->size() > kMostMutedLanes) {
      return Failure::invalid(fmt::format("At most {} lanes can be muted.", kMostMutedLanes));
    }
    for (const std::string& lane : *lanes) {
      if (lane.empty() || lane.size() > 200)
        return Failure::invalid("A muted lane is a session id of 1 to 200 characters.");
    }
  }
  return std::nullopt;
}

}  // namespace

AppSettings readAppSettings(const std::string& path) {
  auto read = readObject(path);
  // The outer check is for a failed read, the inner one for an absent file; both give the
  // defaults, and the failure's message is dropped.
  if (!read || !*read) return {};
  return settingsOf(**read);
}

// Path and change are taken by value because the coroutine still needs its own copies after it has
// been suspended.
boost::asio::awaitable<Result<AppSettings>> changeAppSettings(std::string path, AppSettingsChange change) {
  if (auto refused = checkChange(change)) co_return *refused;
  auto read = readObject(path);
  if (!read) {
    co_return Failure::unreadable(read.failure().message + " The settings were not saved: fix or remove the file.");
  }
  // An absent file starts as an empty object, so the first change creates it.
  json::object settings = read->value_or(json::object());
  if (change.claudeConfigFolders) settings[kFoldersKey] = json::value_from(*change.claudeConfigFolders);
  if (change.mutedLanes) settings[kMutedKey] = json::value_from(*change.mutedLanes);
  if (change.sound) settings[kSoundKey] = *change.sound;
  if (change.dock) settings[kDockKey] = dockModeName(*change.dock);
  std::string text = util::writeJson(settings, 2) + "\n";
  // Measures the finished text, with its indentation and the unknown keys it carries along, so
  // even a small change can be refused here.
  if (text.size() > kLargestFile) co_return Failure::invalid("The settings would be larger than 64 KiB.");
  std::error_code error = platform::createFolders(platform::folderOf(path));
  if (!error) error = co_await replaceSharedFile(path, std::move(text));
  if (error) co_return fileFailure("Could not write the settings", error, path);
  // An unusable entry that the change did not touch is missing from this result but remains in the
  // file.
  co_return settingsOf(settings);
}

std::string_view dockModeName(DockMode mode) {
  switch (mode) {
    case DockMode::beside: return "beside";
    case DockMode::above: return "above";
    // Plain shares the final return, which also answers for a value outside the enumeration.
    case DockMode::plain: break;
  }
  return "plain";
}

std::optional<DockMode> dockModeNamed(std::string_view name) {
  // Matches against dockModeName, so the names are spelled in one place and case matters: "Beside"
  // finds nothing, and settingsOf then takes plain. A new mode must be added to this list too, or
  // its saved name would read back as plain.
  for (DockMode mode : {DockMode::plain, DockMode::beside, DockMode::above}) {
    if (dockModeName(mode) == name) return mode;
  }
  return std::nullopt;
}

}  // namespace marrowgate
