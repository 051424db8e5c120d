// A scratch Windows user profile for the installer's and the updater's
// tests: its folders, named by the variables of this process (and so of
// the programs it starts) for as long as it lives, and the uninstall entry
// taken out of the registry afterwards.
#pragma once

#include <filesystem>
#include <string>

#include <windows.h>

#include "platform/environment.h"
#include "system/test_system.h"
#include "temp_folder.h"

namespace marrowgate::testing {

inline constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Marrowgate";

class ScratchProfile {
 public:
  explicit ScratchProfile(std::string folder)
      : home(std::move(folder)),
        local(home + "\\AppData\\Local"),
        roaming(home + "\\AppData\\Roaming"),
        set_(variables()) {
    std::filesystem::create_directories(local);
    std::filesystem::create_directories(roaming);
  }
  ~ScratchProfile() { ::RegDeleteTreeW(HKEY_CURRENT_USER, kUninstallKey); }
  ScratchProfile(const ScratchProfile&) = delete;
  ScratchProfile& operator=(const ScratchProfile&) = delete;

  // This process's environment with the profile's places.
  platform::Environment environment() const {
    platform::Environment all = platform::processEnvironment();
    for (const auto& [name, value] : variables()) all[name] = value;
    return all;
  }

  // What the stand-in window host noted of its start, waited for up to 5 s:
  // empty when it did not start.
  std::string appStart() const {
    std::string noted;
    for (int i = 0; i < 250 && noted.empty(); ++i) {
      noted = readFile(home + "\\app-started");
      if (noted.empty()) ::Sleep(20);
    }
    return noted;
  }

  const std::string home, local, roaming;

 private:
  std::vector<std::pair<std::string, std::string>> variables() const {
    return {{"USERPROFILE", home}, {"LOCALAPPDATA", local}, {"APPDATA", roaming}};
  }

  ScopedVariables set_;
};

}  // namespace marrowgate::testing
