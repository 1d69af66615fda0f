// The simulated version query: a Windows XP SP3 answer, or a failure when a
// test asks for one.
#include <cstring>

#include "platform/RuntimeServices.h"
#include "platform/sim/SimRuntimeWorld.h"

bool rts::QueryVersion(OsVersionInfoA& info) {
  sim::RuntimeWorld& w = sim::TheRuntimeWorld();
  ++w.versionQueries;
  if (w.versionFails || info.dwOSVersionInfoSize != sizeof(OsVersionInfoA)) return false;
  info.dwMajorVersion = 5;
  info.dwMinorVersion = 1;
  info.dwBuildNumber = 2600;
  info.dwPlatformId = 2;
  std::strcpy(info.szCSDVersion, "Service Pack 3");
  return true;
}
