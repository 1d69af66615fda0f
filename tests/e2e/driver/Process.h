// The installer under test, started and watched as a child process.
#pragma once

#include <windows.h>

#include <string>

namespace driver {

// Owns one kernel handle.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { Reset(nullptr); }
  void Reset(HANDLE handle) {
    if (handle_) CloseHandle(handle_);
    handle_ = handle;
  }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

class ChildProcess {
 public:
  // workingDir empty: the driver's own. Returns false with a message on failure.
  bool Start(const std::wstring& exe, const std::wstring& workingDir, std::string* error);
  DWORD Id() const { return id_; }
  bool Started() const { return process_.Get() != nullptr; }
  bool Running() const;
  // True when the process has ended within the time; code receives its exit code.
  bool WaitForExit(DWORD milliseconds, DWORD* code) const;
  void Terminate() const;
  // Blocks until the child waits for input (or the time runs out).
  void WaitUntilIdle(DWORD milliseconds) const;

 private:
  OwnedHandle process_;
  OwnedHandle thread_;
  DWORD id_ = 0;
};

}  // namespace driver
