// A window whose work runs on a thread of its own (RunBusy): it answers
// while the work waits, shows the work's progress in its caption, refuses a
// request to close or to end the session that comes meanwhile, posted or
// sent (also one still waiting as the work ends, which the outcome's message
// box would otherwise hand to the window), stops the work before it lets a
// session end, and hands on what the work raised; the work has ended
// whichever way RunBusy is left.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "platform/Exceptions.h"
#include "platform/Forms.h"
#include "platform/FormsBackend.h"
#include "platform/win32/Handles.h"

namespace {

// What the next message loop would do with everything waiting.
void DispatchWaiting() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// Set while the work runs: whether it has ended is read from another thread.
class Running {
public:
  explicit Running(std::atomic<bool>& ended) : FEnded(ended) { FEnded = false; }
  ~Running() { FEnded = true; }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

private:
  std::atomic<bool>& FEnded;
};

// Whether the test's work has ended: static, since work that was never
// stopped would outlive the test.
std::atomic<bool> workEnded{true};

// Work that goes on until it is stopped (AddProgress raises) or until
// enough says so.
void WorkUntil(const std::atomic<bool>& enough) {
  while (!enough) {
    AddProgress(1);
    Sleep(1);
  }
}

class BusyWindow : public testing::Test {
protected:
  void SetUp() override {
    try {
      backend::CreateNativeWindow(form);
    } catch (...) {
    }
    if (!form.Handle()) GTEST_SKIP() << "no window can be made here (is DISPLAY set?)";
  }
  HWND Window() const { return static_cast<HWND>(form.Handle()); }

  // From the work's thread: returns once the window's thread has answered a
  // message sent after everything before (it would hang if that thread
  // waited on the work).
  void WaitForAnAnswer() const { SendMessageW(Window(), WM_NULL, 0, 0); }
  // The caption, once it shows what is expected: the window looks at the
  // progress between messages and at least every tick, so this ends on any
  // machine; the bound only keeps a broken window from hanging the test.
  std::wstring CaptionOnceItShows(const std::wstring& expected) const {
    wchar_t text[128] = {};
    for (int i = 0; i < 1000; ++i, Sleep(10)) {
      GetWindowTextW(Window(), text, 128);  // answered by the window's thread
      if (expected == text) break;
    }
    return text;
  }

  TForm form{"busy", 200, 100, TFont{}};
};

TEST_F(BusyWindow, ItAnswersShowsProgressAndDropsRequestsToClose) {
  bool greyed = false;
  LRESULT queryAnswer = TRUE;
  std::wstring mid, late;
  RunBusy(form, [&] {
    greyed = !IsWindowEnabled(Window());
    SetProgressTotal(200);
    AddProgress(84);
    WaitForAnAnswer();
    mid = CaptionOnceItShows(L"42% - busy");
    PostMessageW(Window(), WM_CLOSE, 0, 0);
    WaitForAnAnswer();  // taken and dropped mid-work
    // Sent ones reach the window procedure without passing the queue.
    SendMessageW(Window(), WM_CLOSE, 0, 0);
    SendMessageW(Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
    queryAnswer = SendMessageW(Window(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    AddProgress(116);
    late = CaptionOnceItShows(L"100% - busy");
    // Still waiting when the work ends.
    PostMessageW(Window(), WM_CLOSE, 0, 0);
    PostMessageW(Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
  });
  EXPECT_TRUE(greyed);
  EXPECT_EQ(queryAnswer, FALSE);
  EXPECT_EQ(mid, L"42% - busy");
  EXPECT_EQ(late, L"100% - busy");
  wchar_t caption[64] = {};
  GetWindowTextW(Window(), caption, 64);
  EXPECT_EQ(std::wstring(caption), L"busy");
  EXPECT_TRUE(IsWindowEnabled(Window()));
  DispatchWaiting();
  EXPECT_TRUE(IsWindow(Window()));
  EXPECT_FALSE(form.Closed());
}

TEST_F(BusyWindow, WhatTheWorkRaisedComesBackWithTheWindowAsBefore) {
  EXPECT_THROW(RunBusy(form, [] { throw EWriteError("x", 112); }), EWriteError);
  EXPECT_TRUE(IsWindowEnabled(Window()));
  wchar_t caption[64] = {};
  GetWindowTextW(Window(), caption, 64);
  EXPECT_EQ(std::wstring(caption), L"busy");
}

// The session ends although the window refused: the window answers only
// once the work has stopped (at its next AddProgress, with EAbort), so that
// what is left is what the next run finishes. The end comes from a thread
// of its own, as it would from the system: the window waits for the work.
struct SessionEnd {
  HWND window;
  std::atomic<bool> answered{false};
  std::atomic<bool> workEndedAtAnswer{false};
};

DWORD WINAPI EndTheSession(void* context) {
  SessionEnd& end = *static_cast<SessionEnd*>(context);
  SendMessageW(end.window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  end.workEndedAtAnswer = workEnded.load();
  end.answered = true;
  return 0;
}

TEST_F(BusyWindow, TheEndOfTheSessionStopsTheWorkBeforeTheWindowAnswers) {
  SessionEnd end;
  end.window = Window();
  ScopedThreadHandle sender;
  EXPECT_THROW(RunBusy(form,
                       [&] {
                         const Running running(workEnded);
                         sender.Reset(CreateThread(nullptr, 0, EndTheSession, &end, 0, nullptr));
                         WorkUntil(end.answered);
                       }),
               EAbort);
  ASSERT_TRUE(sender);
  WaitForSingleObject(sender.Get(), INFINITE);
  EXPECT_TRUE(end.workEndedAtAnswer);
  EXPECT_TRUE(IsWindowEnabled(Window()));
}

// A window procedure of the thread's that raises while the work runs.
LRESULT CALLBACK RaisingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) throw std::runtime_error("raised by a window of the thread");
  return DefWindowProcW(window, message, wParam, lParam);
}

// What the window's thread raises leaves RunBusy only after the work has
// stopped: the work uses what RunBusy holds until it ends.
TEST_F(BusyWindow, AnErrorOfTheWindowsThreadLeavesOnlyOnceTheWorkHasEnded) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = RaisingProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"pelkorRaising";
  RegisterClassW(&wc);
  HWND raising = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  ASSERT_TRUE(raising);
  static const std::atomic<bool> never{false};
  bool endedFirst = false;
  try {
    RunBusy(form, [&] {
      const Running running(workEnded);
      PostMessageW(raising, WM_APP, 0, 0);
      WorkUntil(never);
    });
    ADD_FAILURE() << "RunBusy returned";
  } catch (const std::runtime_error&) {
    endedFirst = workEnded;
  }
  DestroyWindow(raising);
  EXPECT_TRUE(endedFirst);
  EXPECT_TRUE(IsWindowEnabled(Window()));
}

}  // namespace
