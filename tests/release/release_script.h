// Releases made as maintainers make them: the release script on a build
// whose programs are small stand-in scripts.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "process_run.h"
#include "temp_folder.h"
#include "util/text.h"

namespace marrowgate::testing {

inline std::string releaseScript() { return std::string(MARROWGATE_SOURCE_DIR) + "/scripts/release.sh"; }

// {build}/src as a build leaves it: orrin and the window host (the scripts
// given), the icon and the two shipped skills.
inline void writeStandInBuild(const std::string& build, std::string_view orrin = "#!/bin/sh\n",
                              std::string_view app = "#!/bin/sh\n# the window host\n") {
  namespace fs = std::filesystem;
  writeFile(build + "/src/orrin", orrin);
  writeFile(build + "/src/marrowgate", app);
  writeFile(build + "/src/marrowgate.svg", "<svg/>\n");
  writeFile(build + "/src/skills/marrowgate/SKILL.md", "# Marrowgate\n");
  writeFile(build + "/src/skills/orrin/SKILL.md", "# orrin\n");
  fs::permissions(build + "/src/orrin", fs::perms::owner_all);
  fs::permissions(build + "/src/marrowgate", fs::perms::owner_all);
}

// A new key pair, the private key in keyFile: the public key in base64, or
// the empty text when the script failed.
inline std::string makeReleaseKey(const std::string& keyFile) {
  auto made = runProcess(releaseScript(), {"key", keyFile});
  return made.exitCode == 0 ? std::string(util::trim(made.out)) : "";
}

// A release folder of the build, signed with the key file.
inline ProcessOutcome makeRelease(const std::string& build, const std::string& release, const std::string& keyFile,
                                  const std::string& version = "0.3.0", const std::string& expires = "") {
  std::vector<std::string> arguments{"make", build, release, keyFile, "https://releases.example.org/" + version + "/",
                                     version};
  if (!expires.empty()) arguments.push_back(expires);
  return runProcess(releaseScript(), arguments);
}

}  // namespace marrowgate::testing
