// A window kept busy by long work on its own thread (TBusyScope): a request to
// close it that arrives meanwhile is dropped, both when the next KeepAnswering
// finds it and when it is still waiting as the work ends, which must not leave
// it for the next message loop (the outcome's message box would hand it to the
// window).
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/Forms.h"
#include "platform/FormsBackend.h"

namespace {

// Longer than the pause KeepAnswering keeps between two answers, so the next
// call answers whatever the speed of this machine.
constexpr DWORD kLongerThanAPauseMs = 100;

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

  void RequestClose() const {
    PostMessageW(Window(), WM_CLOSE, 0, 0);
    PostMessageW(Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
  }
  bool CloseRequestWaiting() const {
    MSG m;
    return PeekMessageW(&m, Window(), WM_CLOSE, WM_CLOSE, PM_NOREMOVE) ||
           PeekMessageW(&m, Window(), WM_SYSCOMMAND, WM_SYSCOMMAND, PM_NOREMOVE);
  }

  TForm form{"busy", 200, 100, TFont{}};
};

TEST_F(BusyWindow, ARequestToCloseWhileBusyIsDropped) {
  struct Arrival {
    const char* when;
    bool answeredBeforeTheEnd;
  };
  for (const Arrival& arrival : {Arrival{"mid-work, taken by the next answer", true},
                                 Arrival{"after the last answer, still waiting at the end", false}}) {
    SCOPED_TRACE(arrival.when);
    {
      const TBusyScope busy(form);
      KeepAnswering();
      EXPECT_FALSE(IsWindowEnabled(Window()));
      RequestClose();
      if (arrival.answeredBeforeTheEnd) {
        Sleep(kLongerThanAPauseMs);
        KeepAnswering();
      }
      EXPECT_EQ(CloseRequestWaiting(), !arrival.answeredBeforeTheEnd);
    }
    EXPECT_TRUE(IsWindowEnabled(Window()));
    EXPECT_FALSE(CloseRequestWaiting());
    DispatchWaiting();
    EXPECT_TRUE(IsWindow(Window()));
    EXPECT_FALSE(form.Closed());
  }
}

}  // namespace
