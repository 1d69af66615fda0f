// The Win32 side of TFlushBatch, which WriteNewFile hands its files to.
#pragma once
#include <windows.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/FlushBatch.h"
#include "platform/win32/Handles.h"

struct TFlushBatch::Impl {
  // The file is flushed and closed by one of the batch's threads; where no
  // thread can be had, right here.
  void Add(ScopedFileHandle file, const std::string& path);

private:
  friend class TFlushBatch;
  struct Pending {
    ScopedFileHandle file;
    std::string path;
  };

  void StartThreads();
  static DWORD WINAPI ThreadMain(void* self);
  void Run() noexcept;
  void Flush(Pending& p) noexcept;
  void WaitForAll();
  void Stop();

  SRWLOCK FLock = SRWLOCK_INIT;
  CONDITION_VARIABLE FWork = CONDITION_VARIABLE_INIT;  // a file added, or stopping
  CONDITION_VARIABLE FRoom = CONDITION_VARIABLE_INIT;  // a file taken, or all done
  std::deque<Pending> FWaiting;
  size_t FBusy = 0;  // files taken by a thread and not yet done
  bool FStarted = false;
  bool FStopping = false;
  bool FFailed = false;
  DWORD FError = 0;
  std::string FFailedPath;
  std::vector<ScopedThreadHandle> FThreads;
};
