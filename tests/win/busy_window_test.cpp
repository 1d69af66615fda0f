// A window whose work runs on a thread of its own (RunBusy): it answers
// while the work waits, shows the work's progress in its caption, drops a
// request to close that comes meanwhile (also one still waiting as the work
// ends, which the outcome's message box would otherwise hand to the window),
// and hands on what the work raised.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/Exceptions.h"
#include "platform/Forms.h"
#include "platform/FormsBackend.h"

namespace {

// What the next message loop would do with everything waiting.
void DispatchWaiting() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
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
  std::wstring mid, late;
  RunBusy(form, [&] {
    greyed = !IsWindowEnabled(Window());
    SetProgressTotal(200);
    AddProgress(84);
    WaitForAnAnswer();
    mid = CaptionOnceItShows(L"42% - busy");
    PostMessageW(Window(), WM_CLOSE, 0, 0);
    WaitForAnAnswer();  // taken and dropped mid-work
    AddProgress(116);
    late = CaptionOnceItShows(L"100% - busy");
    // Still waiting when the work ends.
    PostMessageW(Window(), WM_CLOSE, 0, 0);
    PostMessageW(Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
  });
  EXPECT_TRUE(greyed);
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

}  // namespace
