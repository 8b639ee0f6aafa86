// The Windows entry point of the window program: a GUI-subsystem program
// that reads no arguments.
#include <windows.h>

#include "platform/win32_text.h"

// Keeps the C runtime from expanding wildcards in the command line.
int _CRT_glob = 0;

int draftsrtMain(const char* argv0);

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t module[MAX_PATH * 4];
  DWORD n = ::GetModuleFileNameW(nullptr, module, sizeof module / sizeof *module);
  std::string argv0 = draftsrt::platform::narrow(std::wstring_view(module, n));
  return draftsrtMain(argv0.c_str());
}
