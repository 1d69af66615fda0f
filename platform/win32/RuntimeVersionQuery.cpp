// The version query lives alone in this file so that a test build can put a
// failing one in its place at link time.
#include <windows.h>

#include <cstddef>
#include <cstring>

#include "platform/RuntimeServices.h"

static_assert(sizeof(rts::OsVersionInfoA) == sizeof(OSVERSIONINFOA), "version block layout");
static_assert(offsetof(rts::OsVersionInfoA, szCSDVersion) == offsetof(OSVERSIONINFOA, szCSDVersion), "version block layout");

bool rts::QueryVersion(OsVersionInfoA& info) {
  // The caller's size word travels into the query unchanged: the query is
  // the one that judges it.
  OSVERSIONINFOA block;
  std::memcpy(&block, &info, sizeof block);
  if (!GetVersionExA(&block)) return false;
  std::memcpy(&info, &block, sizeof block);
  return true;
}
