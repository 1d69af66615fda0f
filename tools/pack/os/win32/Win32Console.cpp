#include <windows.h>
#include <shellapi.h>

#include "platform/win32/Handles.h"
#include "tools/pack/os/Platform.h"
#include "tools/pack/os/win32/WideUtf8.h"

namespace pack {

bool StderrIsTerminal() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// The narrow argv is in the ANSI code page and loses what it cannot express:
// the wide command line is the one that keeps every file name intact.
std::vector<std::string> ProgramArguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  const ScopedLocalMemory owner(wide);
  if (!wide) return args;
  for (int i = 1; i < count; ++i) args.push_back(Narrow(wide[i]));
  return args;
}

void PrepareConsole() {
  SetConsoleOutputCP(CP_UTF8);
}

namespace {
volatile LONG interrupted = 0;
BOOL WINAPI OnInterrupt(DWORD) {
  InterlockedExchange(&interrupted, 1);
  return TRUE;
}
}  // namespace

void CatchInterrupts() { SetConsoleCtrlHandler(OnInterrupt, TRUE); }

bool Interrupted() { return InterlockedCompareExchange(&interrupted, 0, 0) != 0; }

}  // namespace pack
