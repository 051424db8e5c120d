// A Linux program's details are its ELF note, built in: nothing to replace
// or read here.
#include "platform/version_resource.h"

#include <cerrno>

namespace marrowgate::platform {

bool programsKeepVersionResources() { return false; }

std::optional<ResourceFault> replaceVersionResource(const std::string&, std::string_view) {
  return ResourceFault{true, static_cast<std::uint32_t>(ENOTSUP)};
}

std::optional<std::string> versionResourceOf(const std::string&, std::uint32_t& code) {
  code = 0;
  return std::nullopt;
}

}  // namespace marrowgate::platform
