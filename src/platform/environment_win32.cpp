#include "platform/environment.h"

#include "platform/paths.h"
#include "platform/win32_support.h"

namespace marrowgate::platform {

Environment processEnvironment() {
  Environment environment;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return environment;
  // Entries end with a zero, the block with an empty entry; the entries
  // that start with "=" are the shell's current folders of each drive.
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    std::string text = win32::narrow(entry);
    std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    environment.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  ::FreeEnvironmentStringsW(block);
  return environment;
}

UserPlaces userPlacesOf(const Environment& environment) {
  UserPlaces places;
  places.profile = userFolder(environment).value_or("");
  places.localData =
      nonEmptyVariable(environment, "LOCALAPPDATA").value_or(joinPath(places.profile, "AppData", "Local"));
  places.roamingData =
      nonEmptyVariable(environment, "APPDATA").value_or(joinPath(places.profile, "AppData", "Roaming"));
  // Windows keeps an application's caches in its local data.
  places.cache = places.localData;
  places.startMenuFolder = joinPath(places.roamingData, "Microsoft\\Windows\\Start Menu", "Programs");
  places.startupFolder = joinPath(places.startMenuFolder, "Startup");
  return places;
}

bool hasDesktop(const Environment&) {
  // A program of a service or of a remote shell runs on a window station
  // nobody sees.
  USEROBJECTFLAGS flags{};
  HWINSTA station = ::GetProcessWindowStation();
  return station != nullptr && ::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) != 0 &&
         (flags.dwFlags & WSF_VISIBLE) != 0;
}

AppConventions appConventionsOf(const UserPlaces& user, std::string_view name) {
  const std::string app(name);
  AppConventions conventions;
  conventions.folder = joinPath(user.localData, "Programs", app);
  conventions.startMenuShortcut = joinPath(user.startMenuFolder, app + ".lnk");
  conventions.startupShortcut = joinPath(user.startupFolder, app + ".lnk");
  // A key under HKEY_CURRENT_USER.
  conventions.uninstallEntry = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + app;
  conventions.dataFolders = {joinPath(user.localData, app)};
  return conventions;
}

}  // namespace marrowgate::platform
