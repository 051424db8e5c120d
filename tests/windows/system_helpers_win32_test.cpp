// The Windows helpers of the installer on the system itself: the registry
// under HKEY_CURRENT_USER, shell links, held files.
#include <windows.h>

#include <objbase.h>
#include <shlguid.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include "platform/held_files.h"
#include "platform/shortcuts.h"
#include "platform/texts.h"
#include "platform/uninstall_entry.h"
#include "temp_folder.h"

namespace marrowgate {
namespace {

using testing::TempFolder;

// Has the helpers write a registry entry, a shell link and held files, then inspects the results
// through Windows' own calls; the PowerShell command is compared as text alone. Most helper calls
// stand in ASSERT_FALSE or EXPECT_FALSE because they return an error that tests true when they
// fail. The registry test works under a key of its own, apart from a real installation's entry.
constexpr const char* kTestKey = "Software\\Marrowgate tests\\Uninstall entry";

// The byte count goes in as the buffer's size and comes back as the size of the stored text. A
// value that is missing or is not a text gives nothing.
std::optional<std::wstring> textValue(const wchar_t* name, DWORD& bytes) {
  wchar_t value[256] = {};
  bytes = sizeof value;
  if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Marrowgate tests\\Uninstall entry", name, RRF_RT_REG_SZ, nullptr,
                     value, &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

// PowerShell runs a program named by a single-quoted literal with "&";
// inside the literal nothing is expanded, and a quote is doubled.
TEST(CommandText, IsPowerShellsCallOfALiteral) {
  EXPECT_EQ(platform::texts::kCommandShell, "PowerShell");
  EXPECT_EQ(platform::texts::commandOf("C:\\Users\\Ann O'Neil\\$x `y\\orrin.exe"),
            "& 'C:\\Users\\Ann O''Neil\\$x `y\\orrin.exe'");
}

TEST(UninstallEntry, IsWrittenInOrderAndDeletedWhetherThereOrNot) {
  // Clears what an interrupted run may have left, and has to succeed when there is no entry.
  ASSERT_FALSE(platform::deleteUninstallEntry(kTestKey));
  ASSERT_FALSE(platform::writeUninstallEntry(
      kTestKey, {{"DisplayName", std::string("Marrowgate")}, {"EstimatedSize", std::uint32_t{1234}}, {"Two", "ab"}}));
  DWORD bytes = 0;
  EXPECT_EQ(textValue(L"DisplayName", bytes), L"Marrowgate");
  EXPECT_EQ(textValue(L"Two", bytes), L"ab");
  // Two characters and the zero, at two bytes each, make 6.
  EXPECT_EQ(bytes, 6u) << "a text is stored with its terminating zero";
  DWORD number = 0, size = sizeof number;
  EXPECT_EQ(::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Marrowgate tests\\Uninstall entry", L"EstimatedSize",
                           RRF_RT_REG_DWORD, nullptr, &number, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(number, 1234u);
  EXPECT_FALSE(platform::deleteUninstallEntry(kTestKey));
  EXPECT_FALSE(textValue(L"DisplayName", bytes));
  EXPECT_FALSE(platform::deleteUninstallEntry(kTestKey)) << "an entry that is not there is no failure";
}

TEST(Shortcut, IsAShellLinkToItsTarget) {
  TempFolder folder;
  platform::Shortcut shortcut{folder.path() + "\\Marrowgate.lnk",
                              "Marrowgate",
                              "C:\\windows\\notepad.exe",
                              "--tray",
                              folder.path(),
                              "The board of every agent",
                              ""};
  // Called before this test sets up COM, so writeShortcut must not count on its caller having done
  // so.
  ASSERT_FALSE(platform::writeShortcut(shortcut));
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  IShellLinkW* link = nullptr;
  ASSERT_TRUE(SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                           reinterpret_cast<void**>(&link))));
  IPersistFile* file = nullptr;
  ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
  std::wstring path(shortcut.path.begin(), shortcut.path.end());
  ASSERT_TRUE(SUCCEEDED(file->Load(path.c_str(), STGM_READ)));
  wchar_t text[MAX_PATH] = {};
  link->GetPath(text, MAX_PATH, nullptr, 0);
  EXPECT_EQ(std::wstring(text), L"C:\\windows\\notepad.exe");
  link->GetArguments(text, MAX_PATH);
  EXPECT_EQ(std::wstring(text), L"--tray");
  link->GetDescription(text, MAX_PATH);
  EXPECT_EQ(std::wstring(text), L"The board of every agent");
  // Each of the two interface pointers holds its own reference, so both are released, and before
  // COM is closed for this thread.
  file->Release();
  link->Release();
  ::CoUninitialize();
}

TEST(HeldFiles, NobodyWritesOrRemovesAHeldFileUntilItIsLetGo) {
  TempFolder folder;
  const std::string path = folder / "program.exe";
  testing::writeFile(path, "the checked bytes");
  platform::HeldFiles held;
  ASSERT_FALSE(held.hold(path));
  const std::wstring wide(path.begin(), path.end());
  // The writer itself agrees to share reading and writing, so its refusal comes from the way the
  // file is held.
  HANDLE writer = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(::DeleteFileW(wide.c_str()), 0);
  std::string read;
  ASSERT_FALSE(held.read(0, [&](std::string_view piece) {
    read += piece;
    return true;
  }));
  EXPECT_EQ(read, "the checked bytes");
  // The copy is made while the file is still held, so the placed bytes are the ones that were just
  // read.
  ASSERT_FALSE(held.writeTo(0, folder / "placed.exe", true));
  EXPECT_EQ(testing::readFile(folder / "placed.exe"), "the checked bytes");
  held.release();
  // The same deletion that failed above now succeeds, which shows that holding was the reason and
  // that release lets go.
  EXPECT_NE(::DeleteFileW(wide.c_str()), 0);
  // A failed hold returns the system's error code and adds nothing, so the count stays at 0 after
  // the release.
  EXPECT_EQ(held.hold(folder / "missing.exe").value(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(held.count(), 0u);
}

}  // namespace
}  // namespace marrowgate
