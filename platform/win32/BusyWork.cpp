// Long work on a thread of its own. The window's thread only waits for it
// between messages: it answers and paints at once, however long a write or a
// flush takes on slow, removable or network media, so Windows never turns the
// window into a "Not Responding" ghost whose Close would end the installer
// mid-patch. Input and requests to close are dropped meanwhile.
#include "platform/win32/BusyWork.h"

#include <shobjidl.h>

#include <exception>

#include "platform/BusyWork.h"
#include "platform/Exceptions.h"
#include "platform/Forms.h"
#include "platform/Shell.h"
#include "platform/win32/ComPtr.h"
#include "platform/win32/Handles.h"
#include "platform/win32/WideText932.h"

namespace {

// How long the window's thread waits for a message before it looks at the
// progress again: the caption moves smoothly, and an answer never waits.
constexpr DWORD kProgressTickMs = 100;

HWND busyWindow = nullptr;

// Input and requests to close are swallowed; everything else (painting,
// timers, the system's own messages) is handled as usual.
bool IgnoredWhileBusy(const MSG& m) {
  const UINT id = m.message;
  return (id >= WM_KEYFIRST && id <= WM_KEYLAST) || (id >= WM_MOUSEFIRST && id <= WM_MOUSELAST) ||
         (id >= WM_NCMOUSEMOVE && id <= WM_NCXBUTTONDBLCLK) || id == WM_CLOSE ||
         (id == WM_SYSCOMMAND && (m.wParam & 0xFFF0) == SC_CLOSE);
}

// Handles everything waiting, input and requests to close left out.
void AnswerWaiting() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (IgnoredWhileBusy(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// The window greyed and deaf to input for the scope, with the busy cursor;
// the control that had the focus gets it back.
class BusyWindow {
public:
  explicit BusyWindow(HWND window) : FFocus(GetFocus()) {
    busyWindow = window;
    EnableWindow(window, FALSE);
    SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
  }
  ~BusyWindow() {
    // Whatever came since the last answer goes too: left waiting, it would
    // reach the window once it takes input again, through the outcome's box.
    AnswerWaiting();
    EnableWindow(busyWindow, TRUE);
    if (FFocus && IsWindowEnabled(FFocus)) SetFocus(FFocus);
    busyWindow = nullptr;
  }
  BusyWindow(const BusyWindow&) = delete;
  BusyWindow& operator=(const BusyWindow&) = delete;

private:
  HWND FFocus;
};

// "42% - caption" in the title bar, the caption alone again at the end.
class CaptionProgress {
public:
  CaptionProgress(const TForm& form, HWND window) : FForm(form), FWindow(window) {}
  ~CaptionProgress() { SetWindowTextW(FWindow, Widen932(FForm.Caption()).c_str()); }
  CaptionProgress(const CaptionProgress&) = delete;
  CaptionProgress& operator=(const CaptionProgress&) = delete;
  void Show(int percent) {
    if (percent == FShown) return;
    FShown = percent;
    SetWindowTextW(FWindow, Widen932(BusyCaption(FForm.Caption(), percent)).c_str());
  }

private:
  const TForm& FForm;
  HWND FWindow;
  int FShown = -1;
};

// The taskbar button's progress bar, where the shell has a taskbar; without
// one (Wine without a desktop shell) nothing.
class TaskbarProgress {
public:
  explicit TaskbarProgress(HWND window) : FWindow(window) {
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                FList.ReceiveVoid())) ||
        FAILED(FList->HrInit()))
      FList.Reset();
  }
  ~TaskbarProgress() {
    if (FList) FList->SetProgressState(FWindow, TBPF_NOPROGRESS);
  }
  TaskbarProgress(const TaskbarProgress&) = delete;
  TaskbarProgress& operator=(const TaskbarProgress&) = delete;
  void Show(int percent) {
    if (FList) FList->SetProgressValue(FWindow, static_cast<ULONGLONG>(percent), 100);
  }

private:
  TComScope FCom;
  HWND FWindow;
  ComPtr<ITaskbarList3> FList;
};

struct Work {
  const std::function<void()>& run;
  std::exception_ptr error;
};

DWORD WINAPI RunWork(void* context) {
  Work& work = *static_cast<Work*>(context);
  try {
    work.run();
  } catch (...) {
    work.error = std::current_exception();
  }
  return 0;
}

// Answers the window until the thread has ended.
void AnswerUntilDone(const TForm& form, HWND window, HANDLE thread) {
  CaptionProgress caption(form, window);
  TaskbarProgress taskbar(window);
  for (;;) {
    const DWORD woken = MsgWaitForMultipleObjects(1, &thread, FALSE, kProgressTickMs, QS_ALLINPUT);
    if (woken == WAIT_OBJECT_0) return;
    if (woken == WAIT_FAILED) {
      WaitForSingleObject(thread, INFINITE);
      return;
    }
    AnswerWaiting();
    const int percent = backend::CurrentPercent();
    caption.Show(percent);
    taskbar.Show(percent);
  }
}

}  // namespace

namespace backend {

bool IsBusyWindow(HWND window) { return window != nullptr && window == busyWindow; }

}  // namespace backend

void RunBusy(TForm& form, const std::function<void()>& work) {
  backend::ResetProgress();
  HWND window = static_cast<HWND>(form.Handle());
  if (!window) return work();
  Work context{work, nullptr};
  {
    const BusyWindow busy(window);
    const ScopedThreadHandle thread(CreateThread(nullptr, 0, RunWork, &context, 0, nullptr));
    if (!thread) throw EOSError("作業スレッドの開始", GetLastError());
    AnswerUntilDone(form, window, thread.Get());
  }
  if (context.error) std::rethrow_exception(context.error);
}
