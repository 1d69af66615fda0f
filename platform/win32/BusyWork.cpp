// Long work on a thread of its own. The window's thread only waits for it
// between messages: it answers and paints at once, however long a write or a
// flush takes on slow, removable or network media, so Windows never turns the
// window into a "Not Responding" ghost whose Close would end the installer
// mid-patch. Input and requests to close are refused meanwhile, whether
// posted or sent, and so is the end of the session while Windows asks; when
// it ends the session all the same, the work is stopped at its next step
// and waited for, so that what it leaves is what the next run finishes.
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
// How long the end of the session waits for the work to stop. Its next step
// comes within a piece of a write or a rename; only a disk that no longer
// answers takes longer, and then the journal leaves the rest to the next run.
constexpr DWORD kEndOfSessionWaitMs = 20000;

HWND busyWindow = nullptr;
HANDLE busyThread = nullptr;

// Input, commands and requests to close; whatever else comes (painting,
// timers, the system's own messages) is handled as usual.
bool RefusedWhileBusy(UINT id, WPARAM wParam) {
  return (id >= WM_KEYFIRST && id <= WM_KEYLAST) || (id >= WM_MOUSEFIRST && id <= WM_MOUSELAST) ||
         (id >= WM_NCMOUSEMOVE && id <= WM_NCXBUTTONDBLCLK) || id == WM_CLOSE || id == WM_COMMAND ||
         (id == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE);
}

// The messages waiting, handled; input posted meanwhile is dropped before it
// reaches any window (a child's too). A request to quit is kept until the
// work is over: put back at once, it would wake the wait again and again.
class MessagePump {
public:
  MessagePump() = default;
  ~MessagePump() {
    if (FQuit) PostQuitMessage(FQuitCode);
  }
  MessagePump(const MessagePump&) = delete;
  MessagePump& operator=(const MessagePump&) = delete;

  void AnswerWaiting() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        FQuit = true;
        FQuitCode = static_cast<int>(msg.wParam);
        continue;
      }
      if (RefusedWhileBusy(msg.message, msg.wParam)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

private:
  bool FQuit = false;
  int FQuitCode = 0;
};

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

// The reason Windows shows for a log-off or shutdown that waits for the
// installer, for as long as the work runs.
class ShutdownBlock {
public:
  explicit ShutdownBlock(HWND window)
      : FWindow(window), FBlocked(ShutdownBlockReasonCreate(window, Widen932("修正処理中です").c_str()) != 0) {}
  ~ShutdownBlock() {
    if (FBlocked) ShutdownBlockReasonDestroy(FWindow);
  }
  ShutdownBlock(const ShutdownBlock&) = delete;
  ShutdownBlock& operator=(const ShutdownBlock&) = delete;

private:
  HWND FWindow;
  bool FBlocked;
};

// The work on its own thread. However the window's thread leaves the scope,
// an error of its own included, the work is asked to stop and waited for
// first: it uses what the scope holds until it ends.
class WorkThread {
public:
  explicit WorkThread(const std::function<void()>& run) : FRun(run) {
    FThread.Reset(CreateThread(nullptr, 0, Main, this, 0, nullptr));
    if (!FThread) throw EOSError("作業スレッドの開始", GetLastError());
    busyThread = FThread.Get();
  }
  ~WorkThread() {
    if (!Ended(0)) {
      backend::RequestStop();
      Ended(INFINITE);
    }
    busyThread = nullptr;
  }
  WorkThread(const WorkThread&) = delete;
  WorkThread& operator=(const WorkThread&) = delete;

  HANDLE Handle() const { return FThread.Get(); }
  bool Ended(DWORD waitMs) const { return WaitForSingleObject(FThread.Get(), waitMs) != WAIT_TIMEOUT; }
  // Once it has ended: raises what the work raised.
  void RaiseItsError() const {
    if (FError) std::rethrow_exception(FError);
  }

private:
  static DWORD WINAPI Main(void* self) {
    WorkThread& work = *static_cast<WorkThread*>(self);
    try {
      work.FRun();
    } catch (...) {
      work.FError = std::current_exception();
    }
    return 0;
  }

  const std::function<void()>& FRun;
  std::exception_ptr FError;
  ScopedThreadHandle FThread;  // made in the body, once the rest is set
};

// Answers the window until the thread has ended, and drops what came
// meanwhile: left waiting, it would reach the window once it takes input
// again, through the outcome's box.
void AnswerUntilDone(const TForm& form, HWND window, const WorkThread& work) {
  CaptionProgress caption(form, window);
  TaskbarProgress taskbar(window);
  MessagePump pump;
  const HANDLE thread = work.Handle();
  for (;;) {
    const DWORD woken = MsgWaitForMultipleObjects(1, &thread, FALSE, kProgressTickMs, QS_ALLINPUT);
    if (woken == WAIT_OBJECT_0 || (woken == WAIT_FAILED && work.Ended(INFINITE))) break;
    pump.AnswerWaiting();
    const int percent = backend::CurrentPercent();
    caption.Show(percent);
    taskbar.Show(percent);
  }
  pump.AnswerWaiting();
}

// The session ends whatever the window answered: the work stops at its next
// step, and the window lets the session go once it has. A disk that no longer
// answers is not waited for past the bound: the journal leaves what the work
// could not undo to the next run.
void StopForEndOfSession() {
  backend::RequestStop();
  if (busyThread) WaitForSingleObject(busyThread, kEndOfSessionWaitMs);
}

}  // namespace

namespace backend {

bool AnswerBusyWindow(HWND window, UINT message, WPARAM wParam, LRESULT& answer) {
  if (window == nullptr || window != busyWindow) return false;
  answer = 0;
  if (message == WM_SETCURSOR) {
    SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
    answer = TRUE;
  } else if (message == WM_QUERYENDSESSION) {
    answer = FALSE;
  } else if (message == WM_ENDSESSION) {
    if (wParam) StopForEndOfSession();
  } else if (!RefusedWhileBusy(message, wParam)) {
    return false;
  }
  return true;
}

}  // namespace backend

void RunBusy(TForm& form, const std::function<void()>& work) {
  const backend::ProgressScope progress;
  HWND window = static_cast<HWND>(form.Handle());
  if (!window) return work();
  const BusyWindow busy(window);
  const ShutdownBlock block(window);
  const WorkThread thread(work);
  AnswerUntilDone(form, window, thread);
  thread.RaiseItsError();
}
