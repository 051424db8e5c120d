// A shortcut is a shell link (".lnk") written through the shell's own COM
// object, IShellLinkW, saved whole with IPersistFile.
#include "platform/shortcuts.h"

#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shlguid.h>
#include <shobjidl.h>

#include "platform/win32_support.h"

namespace marrowgate::platform {

namespace {

std::error_code comError(HRESULT result) {
  return win32::errorOf(HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result) : static_cast<DWORD>(result));
}

}  // namespace

std::error_code writeShortcut(const Shortcut& shortcut) {
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  HRESULT result = E_FAIL;
  {
    IShellLinkW* link = nullptr;
    result = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link));
    if (SUCCEEDED(result)) {
      const std::wstring target = win32::widen(shortcut.target);
      link->SetPath(target.c_str());
      link->SetArguments(win32::widen(shortcut.arguments).c_str());
      link->SetWorkingDirectory(win32::widen(shortcut.workingFolder).c_str());
      link->SetDescription(win32::widen(shortcut.description).c_str());
      // The first icon of the icon file, else of the target.
      link->SetIconLocation(shortcut.icon.empty() ? target.c_str() : win32::widen(shortcut.icon).c_str(), 0);
      IPersistFile* file = nullptr;
      result = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
      if (SUCCEEDED(result)) {
        result = file->Save(win32::widen(shortcut.path).c_str(), TRUE);
        file->Release();
      }
      link->Release();
    }
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
  return SUCCEEDED(result) ? std::error_code() : comError(result);
}

}  // namespace marrowgate::platform
