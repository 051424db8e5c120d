// The Claude Code skills this system ships, and the copies of them it
// writes into Claude Code's skills folder. A copy is replaced or deleted
// only when its marker file proves it is this system's and unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/store/store_location.h"
#include "platform/environment.h"

namespace marrowgate::claude {

inline constexpr std::string_view kMarkerName = ".marrowgate-skill";
inline constexpr std::string_view kMarkerFormat = "marrowgate-skill/1";
// The shipped skills, always handled in this order.
inline constexpr std::string_view kSkillNames[] = {"marrowgate", "orrin"};

struct SkillFile {
  std::string path;  // relative to the skill folder, "/" between parts
  std::uint64_t size = 0;
  std::string sha256;  // 64 lowercase hexadecimal digits

  // Paths compare ignoring letter case.
  bool operator==(const SkillFile& other) const;
};

struct ShippedSkill {
  std::string name;
  std::string folder;
  std::vector<SkillFile> files;  // sorted by path
};

enum class SkillState { missing, notOurs, unreadable, edited, owned, current, outdated };

struct SkillStatus {
  std::string name;
  std::string folder;
  SkillState state = SkillState::missing;

  // Why the folder is left alone, for edited, notOurs and unreadable.
  std::optional<std::string> leftAloneReason() const;
};

std::string_view nameOf(SkillState state);

std::string skillsFolderOf(std::string_view configFolder);
bool isPlainRelativePath(std::string_view path);

Result<ShippedSkill> readShippedSkill(const std::string& shippedFolder, std::string_view name);
SkillStatus inspectSkill(const std::string& skillsFolder, std::string_view name, const ShippedSkill* shipped);
Result<SkillStatus> writeSkill(const std::string& skillsFolder, const ShippedSkill& shipped, bool writeMissing = true);
Result<SkillStatus> removeOwnedSkill(const std::string& skillsFolder, std::string_view name);

// Brings up to date the skill copies this system wrote and nobody changed,
// in every Claude Code config folder known; creates none.
void refreshMarrowgateSkills(const std::string& shippedRoot, const platform::Environment& environment,
                             const StoreLocation& store, const std::function<void(std::string)>& report);

}  // namespace marrowgate::claude
