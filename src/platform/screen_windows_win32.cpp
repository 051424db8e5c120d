#include "platform/screen_windows.h"

#include <windows.h>

#include <array>

#include "platform/win32_support.h"

namespace marrowgate::platform {

namespace {

BOOL CALLBACK collectWindow(HWND window, LPARAM context) {
  reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
  return TRUE;
}

std::string textOf(const wchar_t* text, int length) {
  return win32::narrow(std::wstring_view(text, static_cast<std::size_t>(std::max(length, 0))));
}

}  // namespace

// Windows has no display connection to keep.
struct WindowLister::Connection {};

WindowLister::WindowLister() = default;
WindowLister::~WindowLister() = default;

std::vector<ScreenWindow> WindowLister::visibleWindows(bool titledOnly, bool withProcessNames) {
  std::vector<HWND> handles;
  ::EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&handles));
  std::vector<ScreenWindow> windows;
  for (HWND handle : handles) {
    if (::IsWindowVisible(handle) == 0) continue;
    std::array<wchar_t, 512> text{}, name{};
    int titleLength = ::GetWindowTextW(handle, text.data(), static_cast<int>(text.size()));
    if (titledOnly && titleLength <= 0) continue;
    int classLength = ::GetClassNameW(handle, name.data(), static_cast<int>(name.size()));
    ScreenWindow window;
    window.handle = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
    DWORD owner = 0;
    ::GetWindowThreadProcessId(handle, &owner);
    window.processId = owner;
    window.title = textOf(text.data(), titleLength);
    window.className = textOf(name.data(), classLength);
    if (withProcessNames) window.processName = processNameOf(owner);
    windows.push_back(std::move(window));
  }
  return windows;
}

std::optional<RgbPicture> WindowLister::picture(std::uint64_t handle) {
  HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle));
  RECT bounds{};
  if (::IsWindowVisible(window) == 0 || ::GetWindowRect(window, &bounds) == 0) return std::nullopt;
  const LONG width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
  if (width <= 0 || height <= 0) return std::nullopt;
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = -height;  // top row first
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  HDC screen = ::GetDC(nullptr);
  HDC drawing = ::CreateCompatibleDC(screen);
  void* pixels = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(screen, &format, DIB_RGB_COLORS, &pixels, nullptr, 0);
  std::optional<RgbPicture> picture;
  if (drawing != nullptr && bitmap != nullptr) {
    HGDIOBJ before = ::SelectObject(drawing, bitmap);
    // What the window draws itself, also where others cover it.
    constexpr UINT kFullContent = 2;  // PW_RENDERFULLCONTENT
    if (::PrintWindow(window, drawing, kFullContent) != 0) {
      RgbPicture taken{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
      taken.rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
      const auto* bgra = static_cast<const unsigned char*>(pixels);
      for (std::size_t i = 0, n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height); i < n; ++i) {
        taken.rgb[i * 3] = static_cast<char>(bgra[i * 4 + 2]);
        taken.rgb[i * 3 + 1] = static_cast<char>(bgra[i * 4 + 1]);
        taken.rgb[i * 3 + 2] = static_cast<char>(bgra[i * 4]);
      }
      picture = std::move(taken);
    }
    ::SelectObject(drawing, before);
  }
  if (bitmap != nullptr) ::DeleteObject(bitmap);
  if (drawing != nullptr) ::DeleteDC(drawing);
  ::ReleaseDC(nullptr, screen);
  return picture;
}

bool isWindowClassOpen(std::string_view className) {
  return ::FindWindowW(win32::widen(className).c_str(), nullptr) != nullptr;
}

bool isConsoleWindowClass(std::string_view className) {
  return className == "ConsoleWindowClass" || className == "CASCADIA_HOSTING_WINDOW_CLASS" ||
         className == "PseudoConsoleWindow";
}

std::string processNameOf(std::uint32_t processId) {
  if (processId == 0) return "?";
  win32::Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process.valid()) return "?";
  std::array<wchar_t, 1024> image{};
  DWORD length = static_cast<DWORD>(image.size());
  if (::QueryFullProcessImageNameW(process.get(), 0, image.data(), &length) == 0) return "?";
  std::wstring_view path(image.data(), length);
  std::size_t cut = path.find_last_of(L'\\');
  return win32::narrow(cut == std::wstring_view::npos ? path : path.substr(cut + 1));
}

}  // namespace marrowgate::platform
