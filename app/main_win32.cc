// The Windows entry point of the window program: a GUI-subsystem program
// that reads no arguments, and the steps only Windows has.
#include <windows.h>

#include "app/resources.h"
#include "app/start.h"
#include "platform/platform.h"
#include "platform/win32_text.h"
#include "tk/tk.h"

// Keeps the C runtime from expanding wildcards in the command line.
int _CRT_glob = 0;

namespace draftsrt::app {

std::string_view carriedRuntimeFiles() {
  HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(DRAFTSRT_RUNTIME_FILES), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (found == nullptr) return {};
  HGLOBAL loaded = ::LoadResource(nullptr, found);
  DWORD size = ::SizeofResource(nullptr, found);
  const void* bytes = loaded == nullptr ? nullptr : ::LockResource(loaded);
  if (bytes == nullptr || size == 0) return {};
  return {static_cast<const char*>(bytes), size};
}

void decorateMainWindow(tk::Interp& interp) noexcept {
  // The program's own icon in the title bar and the task bar, not Tk's.
  try {
    interp.call({"wm", "iconbitmap", ".", "-default", platform::programFile()});
  } catch (...) {
  }
}

void showFatalError(const std::string& message) noexcept {
  try {
    ::MessageBoxW(nullptr, platform::widen(message).c_str(), platform::widen("剪映srt字幕提取工具").c_str(),
                  MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  } catch (...) {
  }
}

}  // namespace draftsrt::app

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  std::string argv0 = draftsrt::platform::programFile();
  return draftsrt::app::draftsrtMain(argv0.c_str());
}
