#include "platform/environment.h"

namespace marrowgate::platform {

std::optional<std::string> nonEmptyVariable(const Environment& environment, std::string_view name) {
  auto found = environment.find(name);
  if (found == environment.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

std::optional<std::string> userFolder(const Environment& environment) {
  if (auto profile = nonEmptyVariable(environment, "USERPROFILE")) return profile;
  return nonEmptyVariable(environment, "HOME");
}

}  // namespace marrowgate::platform
