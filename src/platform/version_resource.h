// A program file's version resource: the details (version, description,
// product) that Windows keeps in the file beside its code and shows under
// its properties. Programs here carry theirs built in instead (an ELF
// note), so the Linux form keeps none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marrowgate::platform {

// Whether a program's details are written into it after it is built.
bool programsKeepVersionResources();

// What went wrong, with the system's code: opening the file for the
// update, or the update and its end.
struct ResourceFault {
  bool opening = false;
  std::uint32_t code = 0;
};

// Replaces the version resource (the type RT_VERSION, the name 1, the
// language 1033), keeping the program's other resources.
std::optional<ResourceFault> replaceVersionResource(const std::string& path, std::string_view resource);

// The version resource whole; none (and code 0) when the program has none.
std::optional<std::string> versionResourceOf(const std::string& path, std::uint32_t& code);

}  // namespace marrowgate::platform
