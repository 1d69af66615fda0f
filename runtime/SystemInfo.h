// Facts about the operating system and the running program, gathered once
// during start-up. The private heap takes its initial size from the page size.
#pragma once
#include "platform/RuntimeServices.h"

class SystemInfo {
public:
  // Fills the record; raises pelkorSystemInfoError when the version or the
  // executable-path query fails, leaving the later fields as they were.
  void Initialize();

  rts::OsVersionInfoA FVersionInfo;
  rts::SystemInfoBlock FSystemInfo;
  char FModulePath[260];
};

// All bytes zero until start-up fills it; never destroyed.
extern SystemInfo TheSystemInfo;
