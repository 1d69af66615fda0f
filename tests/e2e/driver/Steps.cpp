// The steps a test script can ask for, each a small check or action on the installer.
#include <cstdio>
#include <cwchar>

#include "BrowserSteps.h"
#include "Output.h"
#include "SendSteps.h"
#include "Session.h"
#include "Text.h"
#include "WindowQuery.h"
#include "WriteSteps.h"

namespace driver {

namespace {

// "#32770" is the window class of standard Windows dialog boxes, message boxes among them;
// CurrentBox, BoxOnItsWay and DumpState look only at this class.
constexpr wchar_t kDialogClass[] = L"#32770";
// WaitUntil tests its condition every 10 ms, so a step reacts within about that time once the
// installer is ready.
constexpr DWORD kPollMs = 10;
// This is the upper bound on each EM_GETLIMITTEXT query of `settle`; with SMTO_ABORTIFHUNG, a hung
// installer fails the query sooner.
constexpr UINT kSettleAnswerMs = 2000;
// Two text limits far above any path, taken in turn by `settle`.
constexpr DWORD_PTR kMarkerLimits[] = {0x7FFFFFF0, 0x7FFFFFF1};

// Prints upper-case hex with no padding, e.g. 255 gives "0xFF"; 16 bytes hold any 32-bit value,
// the size of unsigned long on Windows.
std::string Hex(unsigned long value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%lX", value);
  return buffer;
}

// A zero timeout only polls, so this never blocks; an exit code of 3 reads "exited with code 3
// (0x3)".
std::string ExitDescription(const Session& s) {
  DWORD code = 0;
  if (!s.child.WaitForExit(0, &code)) return "still running";
  return "exited with code " + std::to_string(code) + " (" + Hex(code) + ")";
}

// Polls until ready() holds. Fails when the time runs out or, unless the wait is for
// the end of the process, when the installer has ended meanwhile.
template <class Ready>
bool WaitUntil(const Session& s, Ready ready, std::string* why, bool processMayEnd = false) {
  DWORD start = GetTickCount();
  for (;;) {
    // The condition is tested before the exit check, so a state reached just as the installer ends
    // still passes.
    if (ready()) return true;
    if (!processMayEnd && !s.child.Running()) {
      *why = "installer " + ExitDescription(s);
      return false;
    }
    // The unsigned DWORD subtraction stays correct across the wrap of GetTickCount.
    if (GetTickCount() - start > s.timeoutMs) {
      *why = "timed out after " + std::to_string(s.timeoutMs) + " ms";
      return false;
    }
    Sleep(kPollMs);
  }
}

bool ParseInt(const std::wstring& text, long* value) {
  // The empty check matters: wcstol on "" leaves end at the terminating zero, which would
  // otherwise pass as 0. Base 0 takes decimal, "0x" hex and leading-zero octal, so "0x10" gives 16
  // and "010" gives 8, while any trailing character, as in "12px", fails.
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  *value = std::wcstol(text.c_str(), &end, 0);
  return *end == L'\0';
}

bool ParseSize(const std::wstring& text, long* width, long* height) {
  // The text is split at the first 'x': "640x480" gives 640 and 480, but a hex width such as
  // "0x280x480" splits right after the 0 and fails.
  size_t x = text.find(L'x');
  return x != std::wstring::npos && ParseInt(text.substr(0, x), width) && ParseInt(text.substr(x + 1), height);
}

bool ParseFlag(const std::wstring& text, bool* flag) {
  // Only these four exact spellings count; "Yes" or "true" fail as bad arguments.
  if (text == L"1" || text == L"yes") return *flag = true, true;
  if (text == L"0" || text == L"no") return *flag = false, true;
  return false;
}

Outcome BadArgument(const std::wstring& argument) { return Fail("bad argument " + Quote(argument)); }

Outcome CompareText(const char* what, const std::wstring& actual, const std::wstring& expectedArgument) {
  std::wstring expected;
  std::string error;
  // The expected text goes through ParseTextArgument, so escapes and @file arguments apply; a pass
  // reports the actual text, a failure reports both.
  if (!ParseTextArgument(expectedArgument, &expected, &error)) return Fail(error);
  if (actual == expected) return Pass(what + std::string(" ") + Quote(actual));
  return Fail(std::string(what) + " is " + Quote(actual) + ", expected " + Quote(expected));
}

Outcome NeedWindow(const Session& s) {
  // IsWindow also turns the handle of a window destroyed since the `window` step into a failure.
  if (s.window && IsWindow(s.window)) return Pass();
  return Fail("no main window: a `window` step must come first");
}

Outcome NeedBox(const Session& s) {
  if (s.box && IsWindow(s.box)) return Pass();
  return Fail("no dialog box: a `box` step must come first");
}

// Fills control only on success; the id may be written in hex because ParseInt reads it.
Outcome WithControl(const Session& s, const std::wstring& idText, ControlInfo* control) {
  Outcome window = NeedWindow(s);
  if (!window.ok) return window;
  long id = 0;
  if (!ParseInt(idText, &id)) return BadArgument(idText);
  if (!FindControl(s.window, static_cast<int>(id), control))
    return Fail("the main window has no control with id " + std::to_string(id));
  return Pass();
}

// A dialog box of the installer that takes input: the topmost of nested boxes is the
// one enabled.
HWND CurrentBox(const Session& s) {
  // Among the installer's visible dialog windows, the first enabled one in the order
  // VisibleTopLevelWindows returns is taken, so a box disabled under a nested one is passed over.
  for (HWND box : VisibleTopLevelWindows(s.child.Id(), kDialogClass))
    if (IsWindowEnabled(box)) return box;
  return nullptr;
}

// Lets the installer process what it was sent and paint, so a screenshot shows the
// finished picture.
void Settle(const Session& s, HWND window) {
  // First it waits up to 2000 ms for the installer to wait for input. Then a WM_NULL is sent
  // through the window's thread, which can only answer once that thread pumps messages, and
  // finally 300 ms are left for painting. No result is checked, so a hung window only costs the
  // timeouts.
  s.child.WaitUntilIdle(2000);
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
  Sleep(300);
}

bool IsSafeName(const std::wstring& name) {
  // The name goes onto the space-separated SNAPSHOT line, so only letters, digits, '-', '_' and
  // '.' pass, and an empty name fails.
  if (name.empty()) return false;
  for (wchar_t c : name)
    if (!(iswalnum(c) || c == L'-' || c == L'_' || c == L'.')) return false;
  return true;
}

// The test script takes the picture from the Linux side (it sees the X screen), then
// answers with one line.
Outcome RequestSnapshot(const Session& s, HWND target, const std::wstring& name) {
  if (!IsSafeName(name)) return BadArgument(name);
  Settle(s, target);
  RECT r{};
  GetWindowRect(target, &r);
  // A frame from 100,50 to 740,530 named "main" gives "SNAPSHOT main 100 50 640 480": the
  // position, then the width and height of the whole frame.
  WriteLine("SNAPSHOT " + Utf8(name) + " " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
            std::to_string(r.right - r.left) + " " + std::to_string(r.bottom - r.top));
  // Blocks until the caller answers; the content of the answer is not looked at.
  ReadLine();
  return Pass(Utf8(name));
}

int ButtonId(const std::wstring& name) {
  static const struct {
    const wchar_t* name;
    int id;
  } kNames[] = {{L"OK", IDOK},         {L"CANCEL", IDCANCEL}, {L"ABORT", IDABORT}, {L"RETRY", IDRETRY},
                {L"IGNORE", IDIGNORE}, {L"YES", IDYES},       {L"NO", IDNO}};
  // Names match without regard to case, so "ok" gives IDOK; otherwise the argument is read as a
  // number, and -1 when it is neither, which StepPress treats as no such button.
  for (const auto& entry : kNames)
    if (_wcsicmp(entry.name, name.c_str()) == 0) return entry.id;
  long id = 0;
  return ParseInt(name, &id) ? static_cast<int>(id) : -1;
}

// ---------------------------------------------------------------- main window

Outcome StepWindow(Session& s, const Arguments&) {
  std::string why;
  bool found = WaitUntil(s, [&] {
    // Each poll overwrites s.window with the first visible window of the class, so after a timeout
    // it is null and later steps fail at NeedWindow.
    std::vector<HWND> windows = VisibleTopLevelWindows(s.child.Id(), s.windowClass);
    s.window = windows.empty() ? nullptr : windows.front();
    return s.window != nullptr;
  }, &why);
  if (!found) return Fail("no visible " + Utf8(s.windowClass) + " window: " + why);
  RECT client{}, frame{};
  GetClientRect(s.window, &client);
  GetWindowRect(s.window, &frame);
  return Pass("caption " + Quote(TextOf(s.window)) + " client " + std::to_string(client.right) + "x" +
              std::to_string(client.bottom) + " at " + std::to_string(frame.left) + "," + std::to_string(frame.top));
}

Outcome StepExpectNoWindow(Session& s, const Arguments&) {
  // A single look, with no waiting.
  std::vector<HWND> windows = VisibleTopLevelWindows(s.child.Id(), s.windowClass);
  if (windows.empty()) return Pass();
  return Fail("the main window is visible, caption " + Quote(TextOf(windows.front())));
}

Outcome StepExpectCaption(Session& s, const Arguments& a) {
  Outcome window = NeedWindow(s);
  return window.ok ? CompareText("caption", TextOf(s.window), a[0]) : window;
}

// "42% - caption": a percentage of at most three digits up to 100, then the caption.
bool IsProgressCaption(const std::wstring& actual, const std::wstring& caption) {
  // The mark must sit at index 1 to 3. "42% - Setup" against the caption "Setup" finds it at 2,
  // reads 42 and compares the rest from index 6, which must equal the caption exactly; "1000% -
  // Setup" puts it at 4 and fails.
  const std::wstring::size_type mark = actual.find(L"% - ");
  if (mark == std::wstring::npos || mark == 0 || mark > 3) return false;
  long percent = 0;
  return ParseInt(actual.substr(0, mark), &percent) && percent >= 0 && percent <= 100 &&
         actual.compare(mark + 4, std::wstring::npos, caption) == 0;
}

// The caption takes the progress at the window's next tick, not at once: waited for.
Outcome StepWaitProgressCaption(Session& s, const Arguments& a) {
  Outcome window = NeedWindow(s);
  if (!window.ok) return window;
  std::wstring caption;
  std::string error;
  if (!ParseTextArgument(a[0], &caption, &error)) return Fail(error);
  // On failure, error carries WaitUntil's reason: a timeout or the end of the installer.
  if (WaitUntil(s, [&] { return IsProgressCaption(TextOf(s.window), caption); }, &error))
    return Pass("caption " + Quote(TextOf(s.window)));
  return Fail("caption is " + Quote(TextOf(s.window)) + ", expected a percentage before " + Quote(caption) + ": " +
              error);
}

Outcome StepExpectClient(Session& s, const Arguments& a) {
  Outcome window = NeedWindow(s);
  if (!window.ok) return window;
  long width = 0, height = 0;
  if (!ParseSize(a[0], &width, &height)) return BadArgument(a[0]);
  RECT client{};
  GetClientRect(s.window, &client);
  std::string actual = std::to_string(client.right) + "x" + std::to_string(client.bottom);
  // A client rectangle always starts at 0,0, so right and bottom are the width and height.
  if (client.right == width && client.bottom == height) return Pass(actual);
  return Fail("client area is " + actual + ", expected " + Utf8(a[0]));
}

Outcome StepExpectWindowStyle(Session& s, const Arguments& a) {
  Outcome window = NeedWindow(s);
  if (!window.ok) return window;
  long mask = 0, value = 0;
  // Both numbers may be written in hex: mask 0x30 with value 0x10 requires bit 0x10 set and bit
  // 0x20 clear.
  if (!ParseInt(a[0], &mask) || !ParseInt(a[1], &value)) return BadArgument(a[0] + L" " + a[1]);
  auto style = static_cast<unsigned long>(GetWindowLongW(s.window, GWL_STYLE));
  if ((style & static_cast<unsigned long>(mask)) == static_cast<unsigned long>(value)) return Pass(Hex(style));
  return Fail("window style " + Hex(style) + " masked with " + Hex(static_cast<unsigned long>(mask)) +
              " is not " + Hex(static_cast<unsigned long>(value)));
}

// Centred on the screen, to the pixel that integer halving allows.
Outcome StepExpectCentred(Session& s, const Arguments&) {
  Outcome window = NeedWindow(s);
  if (!window.ok) return window;
  RECT r{};
  GetWindowRect(s.window, &r);
  long screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
  // dx is twice the distance of the window's centre from the screen's centre. On a 1024-wide
  // screen, a window from 191 to 832 gives dx = 1023 - 1024 = -1, inside the tolerance of 2, which
  // allows one pixel either way.
  long dx = (r.left + r.right) - screenWidth, dy = (r.top + r.bottom) - screenHeight;
  std::string where = "window " + std::to_string(r.left) + "," + std::to_string(r.top) + "-" +
                      std::to_string(r.right) + "," + std::to_string(r.bottom) + " on a screen of " +
                      std::to_string(screenWidth) + "x" + std::to_string(screenHeight);
  if (dx >= -2 && dx <= 2 && dy >= -2 && dy <= 2) return Pass(where);
  return Fail(where + " is not centred");
}

Outcome StepExpectControl(Session& s, const Arguments& a) {
  ControlInfo control;
  Outcome found = WithControl(s, a[0], &control);
  if (!found.ok) return found;
  // Class names are compared without regard to case, as Windows itself treats them.
  if (_wcsicmp(control.className.c_str(), a[1].c_str()) != 0)
    return Fail("control " + Utf8(a[0]) + " is of class " + Utf8(control.className) + ", expected " + Utf8(a[1]));
  return Pass(Describe(control));
}

Outcome StepExpectText(Session& s, const Arguments& a) {
  ControlInfo control;
  Outcome found = WithControl(s, a[0], &control);
  return found.ok ? CompareText("text", control.text, a[1]) : found;
}

Outcome StepExpectEnabled(Session& s, const Arguments& a) {
  ControlInfo control;
  Outcome found = WithControl(s, a[0], &control);
  if (!found.ok) return found;
  bool expected = false;
  if (!ParseFlag(a[1], &expected)) return BadArgument(a[1]);
  if (control.enabled == expected) return Pass();
  // A failure names the state found, not the one expected.
  return Fail("control " + Utf8(a[0]) + (control.enabled ? " is enabled" : " is disabled"));
}

Outcome StepExpectStyle(Session& s, const Arguments& a) {
  ControlInfo control;
  Outcome found = WithControl(s, a[0], &control);
  if (!found.ok) return found;
  long mask = 0, value = 0;
  if (!ParseInt(a[1], &mask) || !ParseInt(a[2], &value)) return BadArgument(a[1] + L" " + a[2]);
  auto style = static_cast<unsigned long>(control.style);
  if ((style & static_cast<unsigned long>(mask)) == static_cast<unsigned long>(value)) return Pass(Hex(style));
  return Fail("control " + Utf8(a[0]) + " style " + Hex(style) + " masked with " +
              Hex(static_cast<unsigned long>(mask)) + " is not " + Hex(static_cast<unsigned long>(value)));
}

// Posted, never sent: the click may open a modal box, and a sender would block on it.
Outcome StepClick(Session& s, const Arguments& a) {
  ControlInfo control;
  Outcome found = WithControl(s, a[0], &control);
  if (!found.ok) return found;
  PostMessageW(control.handle, BM_CLICK, 0, 0);
  return Pass();
}

Outcome StepClickAt(Session& s, const Arguments& a) {
  Outcome window = NeedWindow(s);
  if (!window.ok) return window;
  long x = 0, y = 0;
  if (!ParseInt(a[0], &x) || !ParseInt(a[1], &y)) return BadArgument(a[0] + L" " + a[1]);
  // MAKELPARAM keeps the low 16 bits of each coordinate, taken as client coordinates. The move
  // comes first, so the window sees the pointer over the point before the press, in the same order
  // as a real click.
  LPARAM point = MAKELPARAM(x, y);
  PostMessageW(s.window, WM_MOUSEMOVE, 0, point);
  PostMessageW(s.window, WM_LBUTTONDOWN, MK_LBUTTON, point);
  PostMessageW(s.window, WM_LBUTTONUP, 0, point);
  return Pass();
}

Outcome StepClose(Session& s, const Arguments&) {
  Outcome window = NeedWindow(s);
  if (!window.ok) return window;
  // Posting only asks; whether the window closes, perhaps after a box, shows in later steps.
  PostMessageW(s.window, WM_CLOSE, 0, 0);
  return Pass();
}

Outcome StepSnapshot(Session& s, const Arguments& a) {
  Outcome window = NeedWindow(s);
  return window.ok ? RequestSnapshot(s, s.window, a[0]) : window;
}

// ---------------------------------------------------------------- dialog boxes

Outcome StepBox(Session& s, const Arguments&) {
  std::string why;
  // The box found is kept in s.box for the box steps that follow.
  if (!WaitUntil(s, [&] { return (s.box = CurrentBox(s)) != nullptr; }, &why))
    return Fail("no dialog box: " + why);
  return Pass(Describe(ReadBox(s.box)));
}

Outcome StepExpectNoBox(Session& s, const Arguments&) {
  // Waiting for idle first gives a box that recent input is about to open the chance to appear;
  // after that there is only a single look.
  s.child.WaitUntilIdle(2000);
  HWND box = CurrentBox(s);
  if (!box) return Pass();
  return Fail("a dialog box is open: " + Describe(ReadBox(box)));
}

Outcome StepExpectBoxText(Session& s, const Arguments& a) {
  Outcome box = NeedBox(s);
  return box.ok ? CompareText("text", ReadBox(s.box).text, a[0]) : box;
}

Outcome StepExpectBoxCaption(Session& s, const Arguments& a) {
  Outcome box = NeedBox(s);
  return box.ok ? CompareText("caption", ReadBox(s.box).caption, a[0]) : box;
}

// Any control of the box by id, e.g. the folder browser's title (a static, 14146).
Outcome StepExpectBoxItem(Session& s, const Arguments& a) {
  Outcome box = NeedBox(s);
  if (!box.ok) return box;
  long id = 0;
  if (!ParseInt(a[0], &id)) return BadArgument(a[0]);
  ControlInfo control;
  if (!FindControl(s.box, static_cast<int>(id), &control)) return Fail("the box has no control " + Utf8(a[0]));
  return CompareText("text", control.text, a[1]);
}

Outcome StepExpectBoxIcon(Session& s, const Arguments& a) {
  Outcome box = NeedBox(s);
  if (!box.ok) return box;
  bool expected = false;
  if (!ParseFlag(a[0], &expected)) return BadArgument(a[0]);
  bool actual = ReadBox(s.box).hasIcon;
  if (actual == expected) return Pass();
  return Fail(actual ? "the box shows an icon" : "the box shows no icon");
}

Outcome StepExpectBoxButtons(Session& s, const Arguments& a) {
  Outcome box = NeedBox(s);
  if (!box.ok) return box;
  std::string actual;
  // The ids are joined with commas in the order ReadBox lists them, e.g. 1 and 2 give "1,2"; the
  // argument is compared as a plain string, so "1, 2" fails.
  for (int id : ReadBox(s.box).buttons) actual += (actual.empty() ? "" : ",") + std::to_string(id);
  if (actual == Utf8(a[0])) return Pass(actual);
  return Fail("buttons " + actual + ", expected " + Utf8(a[0]));
}

Outcome StepPress(Session& s, const Arguments& a) {
  Outcome box = NeedBox(s);
  if (!box.ok) return box;
  int id = ButtonId(a[0]);
  HWND button = id < 0 ? nullptr : GetDlgItem(s.box, id);
  if (!button) return Fail("the box has no button " + Utf8(a[0]));
  // The handle is copied because s.box is cleared below. processMayEnd is true because a press may
  // end the installer, and a window that is gone then counts as closed.
  HWND pressed = s.box;
  PostMessageW(button, BM_CLICK, 0, 0);
  std::string why;
  bool gone = WaitUntil(s, [&] { return !IsWindow(pressed) || !IsWindowVisible(pressed); }, &why, true);
  // Cleared on success and on failure alike, so any further box step needs a new `box` step.
  s.box = nullptr;
  return gone ? Pass() : Fail("the box stayed open: " + why);
}

Outcome StepSnapshotBox(Session& s, const Arguments& a) {
  Outcome box = NeedBox(s);
  return box.ok ? RequestSnapshot(s, s.box, a[0]) : box;
}

// ---------------------------------------------------------------- process

Outcome StepExpectExit(Session& s, const Arguments& a) {
  long expected = 0;
  if (!ParseInt(a[0], &expected)) return BadArgument(a[0]);
  DWORD code = 0;
  if (!s.child.WaitForExit(s.timeoutMs, &code)) return Fail("the installer is still running");
  // The comparison is done in DWORD, so an expected -1 matches the exit code 0xFFFFFFFF.
  if (code == static_cast<DWORD>(expected)) return Pass(std::to_string(code));
  return Fail("exit code " + std::to_string(code) + " (" + Hex(code) + "), expected " + Utf8(a[0]));
}

Outcome StepExpectAcp(Session&, const Arguments& a) {
  long expected = 0;
  if (!ParseInt(a[0], &expected)) return BadArgument(a[0]);
  // GetACP reads the ANSI code page of the driver's own process.
  UINT acp = GetACP();
  if (acp == static_cast<UINT>(expected)) return Pass(std::to_string(acp));
  return Fail("the ANSI code page is " + std::to_string(acp) + ", expected " + Utf8(a[0]));
}

// A dialog box of the main window that exists but is not on screen: a modal box
// shows itself only once its queue first runs empty, and a pressed one hides
// before it goes.
bool BoxOnItsWay(const Session& s) {
  // Hidden windows are enumerated too, but only an unseen box owned by the main window counts.
  for (HWND box : AllTopLevelWindows(s.child.Id(), kDialogClass))
    if (!IsWindowVisible(box) && GetWindow(box, GW_OWNER) == s.window) return true;
  return false;
}

bool ReadTextLimit(HWND edit, DWORD_PTR* limit) {
  // SendMessageTimeoutW returns zero when the edit control does not answer within kSettleAnswerMs
  // or its thread is hung; limit is filled only when it answers.
  return SendMessageTimeoutW(edit, EM_GETLIMITTEXT, 0, 0, SMTO_ABORTIFHUNG, kSettleAnswerMs, limit) != 0;
}

// Everything posted to the installer before this step (clicks, a box's button)
// has been handled, with whatever it set off: instead of sleeping and hoping, a
// marker goes through the same queue after them. The marker changes the text limit
// of the main window's edit control, which nothing else touches (the field is
// read-only and filled by WM_SETTEXT, which the limit does not bind); the queue
// hands posted messages over in order, so once the limit has changed, all before
// it were dispatched. A box they opened is then waited for until it is on screen.
Outcome StepSettle(Session& s, const Arguments&) {
  Outcome window = NeedWindow(s);
  if (!window.ok) return window;
  HWND edit = nullptr;
  for (const ControlInfo& control : ControlsOf(s.window))
    if (_wcsicmp(control.className.c_str(), L"Edit") == 0) edit = control.handle;
  if (!edit) return Fail("the main window has no edit control to carry the marker");
  DWORD_PTR before = 0, now = 0;
  if (!ReadTextLimit(edit, &before)) return Fail("the edit control does not answer");
  // The marker always differs from the current limit: a limit already at the first value from an
  // earlier `settle` gets the second, and anything else gets the first. Repeated settles therefore
  // alternate, and each change can be seen.
  const DWORD_PTR marker = before == kMarkerLimits[0] ? kMarkerLimits[1] : kMarkerLimits[0];
  // Posted, not sent, so the marker queues behind everything posted before it.
  PostMessageW(edit, EM_SETLIMITTEXT, marker, 0);
  std::string why;
  // The query is sent, so it is answered without waiting behind posted messages, and it reads the
  // old limit until the marker itself has been dispatched.
  if (!WaitUntil(s, [&] { return ReadTextLimit(edit, &now) && now == marker; }, &why))
    return Fail("the marker was not handled: " + why);
  // Work set off by those messages may have created a modal box that is not shown yet; waiting
  // until none is hidden gives later box steps a visible box.
  if (!WaitUntil(s, [&] { return !BoxOnItsWay(s); }, &why)) return Fail("a box stayed hidden: " + why);
  return Pass();
}

Outcome StepSleep(Session&, const Arguments& a) {
  long ms = 0;
  // Negative values are rejected rather than cast to a huge DWORD.
  if (!ParseInt(a[0], &ms) || ms < 0) return BadArgument(a[0]);
  Sleep(static_cast<DWORD>(ms));
  return Pass();
}

Outcome StepDump(Session& s, const Arguments&) {
  DumpState(s);
  return Pass();
}

}  // namespace

const std::vector<StepKind>& StepKinds() {
  // Each entry holds a step name, the number of arguments its handler reads from a, a usage line
  // and the handler. The table is built once, on the first call, and lives until the program ends.
  static const std::vector<StepKind> kinds = {
      {"window", 0, "wait for the visible main window", StepWindow},
      {"expect-no-window", 0, "the main window is not visible now", StepExpectNoWindow},
      {"expect-caption", 1, "TEXT: the main window's caption", StepExpectCaption},
      {"wait-progress-caption", 1, "TEXT: wait until the caption is \"N% - TEXT\"", StepWaitProgressCaption},
      {"expect-client", 1, "WxH: the main window's client size", StepExpectClient},
      {"expect-window-style", 2, "MASK VALUE: (style & MASK) == VALUE", StepExpectWindowStyle},
      {"expect-centred", 0, "the main window is centred on the screen", StepExpectCentred},
      {"expect-control", 2, "ID CLASS: a control with that id and window class", StepExpectControl},
      {"expect-text", 2, "ID TEXT: a control's text", StepExpectText},
      {"expect-enabled", 2, "ID 0|1", StepExpectEnabled},
      {"expect-style", 3, "ID MASK VALUE: (style & MASK) == VALUE", StepExpectStyle},
      {"click", 1, "ID: post BM_CLICK to a control", StepClick},
      {"click-at", 2, "X Y: a left click at a client point of the main window", StepClickAt},
      {"close", 0, "post WM_CLOSE to the main window", StepClose},
      {"send", 4, "MESSAGE WPARAM LPARAM RESULT|any: send to the main window, compare the answer", StepSend},
      {"send-click-at", 2, "X Y: a left click at a client point, sent rather than posted", StepSendClickAt},
      {"snapshot", 1, "NAME: screenshot of the main window (taken by the caller)", StepSnapshot},
      {"box", 0, "wait for a dialog box of the installer", StepBox},
      {"expect-no-box", 0, "no dialog box is open now", StepExpectNoBox},
      {"expect-box-text", 1, "TEXT: the message text", StepExpectBoxText},
      {"expect-box-caption", 1, "TEXT", StepExpectBoxCaption},
      {"expect-box-item", 2, "ID TEXT: the text of a control of the box", StepExpectBoxItem},
      {"expect-box-icon", 1, "yes|no", StepExpectBoxIcon},
      {"expect-box-buttons", 1, "ID,ID...: the visible buttons", StepExpectBoxButtons},
      {"press", 1, "OK|CANCEL|RETRY|...|ID: press a button of the box, wait until it closes", StepPress},
      {"snapshot-box", 1, "NAME: screenshot of the box", StepSnapshotBox},
      {"snapshot-browser", 1, "NAME: screenshot of the box over the main window", StepSnapshotBrowser},
      {"expect-browser-selection", 1, "PATH: the folder browser's tree has that folder selected",
       StepExpectBrowserSelection},
      {"select-folder", 1, "PATH: select a folder in the folder browser, until the tree holds it", StepSelectFolder},
      {"wait-text", 2, "ID TEXT: wait until a control of the main window shows the text", StepWaitText},
      {"expect-exit", 1, "CODE: wait for the installer to end", StepExpectExit},
      {"expect-acp", 1, "CODEPAGE: the ANSI code page the installer inherits", StepExpectAcp},
      {"settle", 0, "everything posted to the installer so far has been handled", StepSettle},
      {"sleep", 1, "MS", StepSleep},
      {"dump", 0, "print every window of the installer", StepDump},
      {"end-process", 0, "end the installer at once, as the end of a session does", StepEndProcess},
      {"hold-open", 1, "PATH: open a file without sharing until the driver ends", StepHoldOpen},
      {"make-file", 1, "PATH: create an empty file (the release of a slow drive)", StepMakeFile},
      {"expect-write-refused", 1, "PATH: opening the file to write it fails with a sharing violation",
       StepExpectWriteRefused},
      {"wait-files", 2, "PATTERN COUNT: wait until COUNT files match the wildcard", StepWaitFiles},
      {"expect-answering", 1, "PATTERN: the main window answers and repaints while those files are written",
       StepExpectAnswering},
      {"mouse-click", 1, "ID: the pointer onto a control and a left click, as real input", StepMouseClick},
      {"alt-key", 1, "LETTER: Alt and the letter as real keyboard input (an access key)", StepAltKey},
      {"probe-answers", 0, "sample the main window's answers on a thread of the driver's own", StepProbeAnswers},
      {"probe-report", 0, "end the sampling, print the longest answer", StepProbeReport},
      {"time", 1, "LABEL: milliseconds since the driver started", StepTime},
  };
  return kinds;
}

const StepKind* FindStepKind(const std::wstring& name) {
  for (const StepKind& kind : StepKinds())
    if (FromUtf8(kind.name) == name) return &kind;
  return nullptr;
}

void DumpState(const Session& session) {
  // Before the installer has been started there is nothing to report.
  if (!session.child.Started()) return;
  WriteLine("  installer " + ExitDescription(session));
  std::vector<HWND> windows;
  for (const wchar_t* cls : {session.windowClass.c_str(), kDialogClass}) {
    HWND any = AnyTopLevelWindow(session.child.Id(), cls);
    for (HWND w : VisibleTopLevelWindows(session.child.Id(), cls)) windows.push_back(w);
    // A visible window from AnyTopLevelWindow is already in the list, so only a hidden one is
    // added, and at most one hidden window per class is shown.
    if (any && !IsWindowVisible(any)) windows.push_back(any);
  }
  for (HWND w : windows) {
    RECT client{};
    GetClientRect(w, &client);
    WriteLine("  window " + Utf8(ClassOf(w)) + (IsWindowVisible(w) ? "" : " (hidden)") + " caption " +
              Quote(TextOf(w)) + " client " + std::to_string(client.right) + "x" + std::to_string(client.bottom) +
              " style " + Hex(static_cast<unsigned long>(GetWindowLongW(w, GWL_STYLE))));
    for (const ControlInfo& control : ControlsOf(w)) WriteLine("    " + Describe(control));
  }
}

}  // namespace driver
