#include "runtime/SystemInfo.h"

#include <cstring>

#include "runtime/PelkorErrors.h"

// Constant-initialised (all zero): start-up may fill it before the dynamic
// initialisation of this translation unit would otherwise run.
SystemInfo TheSystemInfo;

void SystemInfo::Initialize() {
  std::memset(&FVersionInfo, 0, sizeof FVersionInfo);
  FVersionInfo.dwOSVersionInfoSize = sizeof FVersionInfo;
  if (!rts::QueryVersion(FVersionInfo)) throw pelkorSystemInfoError();

  std::memset(FModulePath, 0, sizeof FModulePath);
  if (rts::QueryModuleFileName(FModulePath, sizeof FModulePath) == 0) throw pelkorSystemInfoError();

  rts::QuerySystemInfo(FSystemInfo);
}
