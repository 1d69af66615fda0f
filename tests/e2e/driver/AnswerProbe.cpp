#include "AnswerProbe.h"

#include <cstdio>

namespace driver {

namespace {

// Often enough to see every stall a user would feel, rarely enough that the
// probe itself costs the installer nothing worth measuring.
constexpr DWORD kSampleEveryMs = 10;
// An answer this late counts as none: the window is hung.
constexpr UINT kGiveUpMs = 30000;

double MsSince(LONGLONG start) {
  LARGE_INTEGER now{}, frequency{};
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(now.QuadPart - start) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

AnswerProbe::AnswerProbe(HWND window)
    : window_(window), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      thread_(CreateThread(nullptr, 0, Run, this, 0, nullptr)) {}

AnswerProbe::~AnswerProbe() { Stop(); }

DWORD WINAPI AnswerProbe::Run(void* self) {
  AnswerProbe& probe = *static_cast<AnswerProbe*>(self);
  while (WaitForSingleObject(probe.stop_.Get(), kSampleEveryMs) == WAIT_TIMEOUT && IsWindow(probe.window_))
    probe.Sample();
  return 0;
}

void AnswerProbe::Sample() {
  LARGE_INTEGER start{};
  QueryPerformanceCounter(&start);
  DWORD_PTR ignored = 0;
  if (!SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, kGiveUpMs, &ignored)) {
    // Gone meanwhile is the end of the run, not a late answer.
    if (IsWindow(window_)) lost_ = true;
    return;
  }
  const double ms = MsSince(start.QuadPart);
  ++answers_;
  totalMs_ += ms;
  if (ms > longestMs_) longestMs_ = ms;
}

std::string AnswerProbe::Stop() {
  if (thread_) {
    SetEvent(stop_.Get());
    WaitForSingleObject(thread_.Get(), INFINITE);
    thread_.Reset();
  }
  char text[96];
  std::snprintf(text, sizeof text, "%u answers, longest %.1f ms, mean %.2f ms%s", answers_, longestMs_,
                answers_ ? totalMs_ / answers_ : 0.0, lost_ ? ", one never came" : "");
  return text;
}

}  // namespace driver
