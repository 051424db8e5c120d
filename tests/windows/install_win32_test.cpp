// orrin_install.exe as a Windows user runs it: the real installer, built
// with the tests' own release channel, on a release folder made and signed
// by the release script (the window host a stand-in that notes its start),
// in a scratch user profile, writing its uninstall
// entry into the registry and its shortcuts beside the profile's own.
#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "quiet/quiet_runner.h"
#include "run_loop.h"
#include "scratch_profile.h"
#include "system/test_system.h"
#include "temp_folder.h"

namespace marrowgate {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// The release folder of the build, as this system names it.
std::string releaseFolder() {
  std::string path = "Z:" + std::string(MARROWGATE_RELEASE_DIR) + "/release";
  for (char& c : path) c = c == '/' ? '\\' : c;
  return path;
}

std::wstring wide(const std::string& text) { return {text.begin(), text.end()}; }
std::string narrow(const std::wstring& text) { return {text.begin(), text.end()}; }

std::string registryText(const wchar_t* name) {
  wchar_t value[1024] = {};
  DWORD size = sizeof value;
  if (::RegGetValueW(HKEY_CURRENT_USER, testing::kUninstallKey, name, RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return "(none)";
  }
  return narrow(value);
}

// A shortcut's target and arguments, or nothing when it cannot be read.
std::string shortcutOf(const std::string& path) {
  IShellLinkW* link = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link)))) {
    return "(no shell link)";
  }
  std::string read = "(unreadable)";
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    if (SUCCEEDED(file->Load(wide(path).c_str(), STGM_READ))) {
      wchar_t target[MAX_PATH] = {}, arguments[MAX_PATH] = {};
      link->GetPath(target, MAX_PATH, nullptr, 0);
      link->GetArguments(arguments, MAX_PATH);
      read = narrow(target) + " " + narrow(arguments);
    }
    file->Release();
  }
  link->Release();
  return read;
}

class WindowsInstall : public ::testing::Test {
 protected:
  WindowsInstall() { ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~WindowsInstall() override { ::CoUninitialize(); }

  struct Ran {
    std::uint32_t exitCode = 0;
    std::string out;
  };
  Ran run(std::vector<std::string> arguments) {
    Ran ran;
    auto done = testing::runLoop(runQuiet(arguments, [&](std::string_view line) {
      ran.out.append(line);
      ran.out.push_back('\n');
    }));
    EXPECT_TRUE(done.ok()) << done.failure().message;
    if (done.ok()) ran.exitCode = done->exitCode;
    return ran;
  }

  TempFolder temp;
  testing::ScratchProfile user{temp.path() + "\\home"};
  testing::ScopedVariables port{{{"MARROWGATE_PORT", "47313"}}};
  const std::string& profile = user.home;
  std::string app = user.local + "\\Programs\\Marrowgate", bin = profile + "\\.marrowgate\\bin";
  std::string menu = user.roaming + "\\Microsoft\\Windows\\Start Menu\\Programs\\Marrowgate.lnk";
  std::string startup = user.roaming + "\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\Marrowgate.lnk";
};

TEST_F(WindowsInstall, InstallsTheReleaseWithItsEntryAndShortcuts_ThenTheEntryUninstallsIt) {
  const std::string release = releaseFolder();
  Ran installed = run({release + "\\bin\\orrin.exe", "install", "--from", release});
  ASSERT_EQ(installed.exitCode, 0u) << installed.out;
  EXPECT_EQ(installed.out, "install: the app into " + app + "\ninstall: 9 programs into " + bin +
                               "\ninstall: updates from published releases\n"
                               "install: an applications menu entry, " +
                               menu + "\ninstall: an autostart entry, which starts Marrowgate in the tray, " + startup +
                               "\ninstall: the uninstall entry, Marrowgate 0.2.9\ninstall: started " + app +
                               "\\marrowgate.exe\ninstall: next: to connect Claude Code, run in PowerShell: & '" + bin +
                               "\\orrin.exe' connect\ninstall: next: other programs connect over MCP at "
                               "http://127.0.0.1:47313/mcp, over REST at http://127.0.0.1:47313/v1, or with the orrin "
                               "command; see https://localhost:47399\ninstall: done\n");
  for (const char* name : {"orrin", "orrin_install", "orrin_quiet", "orrin_quietw", "orrin_register", "orrin_serve",
                           "orrin_update", "orrin_wake", "orrin_windows"}) {
    EXPECT_TRUE(fs::exists(bin + "\\" + name + ".exe")) << name;
  }
  EXPECT_EQ(fs::file_size(bin + "\\orrin_quietw.exe"), fs::file_size(release + "\\bin\\orrin_quietw.exe"));
  EXPECT_TRUE(fs::exists(app + "\\skills\\marrowgate\\SKILL.md"));

  EXPECT_EQ(registryText(L"DisplayName"), "Marrowgate");
  EXPECT_EQ(registryText(L"DisplayVersion"), "0.2.9");
  EXPECT_EQ(registryText(L"InstallLocation"), app);
  EXPECT_EQ(registryText(L"DisplayIcon"), app + "\\marrowgate.exe");
  const std::string uninstall = registryText(L"UninstallString");
  EXPECT_EQ(uninstall, "\"" + bin + "\\orrin_install.exe\" --uninstall");
  EXPECT_EQ(shortcutOf(menu), app + "\\marrowgate.exe ");
  EXPECT_EQ(shortcutOf(startup), app + "\\marrowgate.exe --tray");
  // The installer starts the app detached; the stand-in notes it.
  EXPECT_EQ(user.appStart(), "\n");

  // The entry's own command, as the system's list of apps runs it: the
  // installed installer, which cannot delete the program it runs as (nor
  // its other names) and leaves those to be deleted once they stop.
  testing::writeFile(profile + "\\.marrowgate\\board.json", "{}");
  testing::writeFile(profile + "\\.marrowgate\\mine.txt", "the user's own");
  Ran removed = run({bin + "\\orrin_install.exe", "--uninstall", "--remove-data"});
  EXPECT_EQ(removed.exitCode, 0u) << removed.out;
  EXPECT_NE(removed.out.find("uninstall: removed the app from " + app + "\n"), std::string::npos) << removed.out;
  EXPECT_NE(removed.out.find("uninstall: removed the uninstall entry\n"), std::string::npos) << removed.out;
  EXPECT_TRUE(removed.out.ends_with("uninstall: done\n")) << removed.out;
  EXPECT_EQ(registryText(L"UninstallString"), "(none)");
  EXPECT_FALSE(fs::exists(app));
  EXPECT_FALSE(fs::exists(menu));
  EXPECT_FALSE(fs::exists(startup));
  EXPECT_FALSE(fs::exists(profile + "\\.marrowgate\\board.json"));
  EXPECT_EQ(testing::readFile(profile + "\\.marrowgate\\mine.txt"), "the user's own");
  for (const auto& entry : fs::directory_iterator(bin)) {
    EXPECT_EQ(entry.path().extension(), ".old") << entry.path().string();
  }
}

}  // namespace
}  // namespace marrowgate
