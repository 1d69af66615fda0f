// How long the installer's window takes to answer, sampled from outside on a
// thread of the driver's own while the steps go on: the benchmarks' measure of a
// window that never waits on the disk.
#pragma once

#include <windows.h>

#include <string>

#include "Process.h"

namespace driver {

class AnswerProbe {
 public:
  // Sends WM_NULL to the window every few milliseconds until Stop or until the
  // window is gone.
  explicit AnswerProbe(HWND window);
  ~AnswerProbe();
  AnswerProbe(const AnswerProbe&) = delete;
  AnswerProbe& operator=(const AnswerProbe&) = delete;

  // "N answers, longest X ms, mean Y ms".
  std::string Stop();

 private:
  static DWORD WINAPI Run(void* self);
  void Sample();

  HWND window_;
  ScopedKernelHandle stop_;
  unsigned answers_ = 0;
  double longestMs_ = 0;
  double totalMs_ = 0;
  bool lost_ = false;  // a message that never came back
  ScopedThreadHandle thread_;  // last: it starts once everything it touches is set
};

}  // namespace driver
