// A window kept busy by long work on its own thread (TBusyScope): a request to
// close it that arrives meanwhile is dropped, also one that comes just before
// the work ends, which must not be left waiting for the next message loop (the
// outcome's message box would hand it to the window).
#include <windows.h>

#include <gtest/gtest.h>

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

  TForm form{"busy", 200, 100, TFont{}};
};

TEST_F(BusyWindow, ARequestToCloseWhileBusyIsDropped) {
  // Arriving mid-work, answered by the next KeepAnswering; arriving right
  // before the end, within the pause between two answers.
  for (DWORD beforeEndMs : {100u, 0u}) {
    SCOPED_TRACE(beforeEndMs);
    {
      const TBusyScope busy(form);
      KeepAnswering();
      EXPECT_FALSE(IsWindowEnabled(Window()));
      PostMessageW(Window(), WM_CLOSE, 0, 0);
      PostMessageW(Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
      Sleep(beforeEndMs);
      KeepAnswering();
    }
    EXPECT_TRUE(IsWindowEnabled(Window()));
    DispatchWaiting();
    EXPECT_TRUE(IsWindow(Window()));
    EXPECT_FALSE(form.Closed());
  }
}

}  // namespace
