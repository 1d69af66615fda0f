// The installer under test, started and watched as a child process.
#pragma once

#include <windows.h>

#include <string>

#include "platform/win32/Handles.h"

namespace driver {

class ChildProcess {
 public:
  // workingDir empty: the driver's own. Returns false with a message on failure.
  bool Start(const std::wstring& exe, const std::wstring& workingDir, std::string* error);
  DWORD Id() const { return id_; }
  bool Started() const { return static_cast<bool>(process_); }
  bool Running() const;
  // True when the process has ended within the time; code receives its exit code.
  bool WaitForExit(DWORD milliseconds, DWORD* code) const;
  void Terminate() const;
  // Blocks until the child waits for input (or the time runs out).
  void WaitUntilIdle(DWORD milliseconds) const;

 private:
  ScopedKernelHandle process_;
  ScopedThreadHandle thread_;
  DWORD id_ = 0;
};

}  // namespace driver
