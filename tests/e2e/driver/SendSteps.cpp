/*
 * Steps that send messages or a click to the main window, and one that kills the installer. Text
 * arguments become numbers through ParseValue; every send uses SendMessageTimeoutW with
 * SMTO_NORMAL, so the step waits for the window procedure's answer up to a limit.
 */
#include "SendSteps.h"

#include <cwchar>
#include <string>

#include "Text.h"

namespace driver {

namespace {

// Bound for each half of a click; a button-up held by a modal box times out here.
constexpr UINT kClickAnswerMs = 2000;

Outcome NeedWindow(const Session& s) {
  if (s.window && IsWindow(s.window)) return Pass();
  return Fail("no main window: a `window` step must come first");
}

// A number, or a name of the few the cases send.
bool ParseValue(const std::wstring& text, ULONG_PTR* value) {
  static const struct {
    const wchar_t* name;
    ULONG_PTR value;
  } kNames[] = {{L"WM_CLOSE", WM_CLOSE},
                {L"WM_SYSCOMMAND", WM_SYSCOMMAND},
                {L"WM_QUERYENDSESSION", WM_QUERYENDSESSION},
                {L"WM_ENDSESSION", WM_ENDSESSION},
                {L"SC_CLOSE", SC_CLOSE},
                {L"ENDSESSION_LOGOFF", ENDSESSION_LOGOFF}};
  // Names match exactly, case included, and are tried before any number.
  for (const auto& entry : kNames)
    if (text == entry.name) return *value = entry.value, true;
  // Refused here because wcstoull on empty text would leave end on the terminator and pass as 0.
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  *value = std::wcstoull(text.c_str(), &end, 0);
  return *end == L'\0';
}

}  // namespace

Outcome StepSend(Session& s, const Arguments& a) {
  Outcome window = NeedWindow(s);
  if (!window.ok) return window;
  ULONG_PTR message = 0, wParam = 0, lParam = 0, expected = 0;
  // Tested before parsing, so a RESULT of "any" is never read as a number.
  const bool any = a[3] == L"any";
  if (!ParseValue(a[0], &message) || !ParseValue(a[1], &wParam) || !ParseValue(a[2], &lParam) ||
      (!any && !ParseValue(a[3], &expected)))
    return Fail("bad arguments " + Quote(a[0] + L" " + a[1] + L" " + a[2] + L" " + a[3]));
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(s.window, static_cast<UINT>(message), wParam, static_cast<LPARAM>(lParam), SMTO_NORMAL,
                           s.timeoutMs, &answer))
    return Fail("no answer within " + std::to_string(s.timeoutMs) + " ms (error " + std::to_string(GetLastError()) +
                ")");
  const std::string got = "answered " + std::to_string(answer);
  if (any || answer == expected) return Pass(got);
  return Fail(got + ", expected " + Utf8(a[3]));
}

Outcome StepSendClickAt(Session& s, const Arguments& a) {
  Outcome window = NeedWindow(s);
  if (!window.ok) return window;
  ULONG_PTR x = 0, y = 0;
  if (!ParseValue(a[0], &x) || !ParseValue(a[1], &y)) return Fail("bad point " + Quote(a[0] + L" " + a[1]));
  // Each coordinate keeps its low 16 bits: x 100, y 40 packs to 0x00280064.
  const LPARAM point = MAKELPARAM(x, y);
  std::string detail;
  for (const UINT message : {UINT{WM_LBUTTONDOWN}, UINT{WM_LBUTTONUP}}) {
    DWORD_PTR answer = 0;
    const WPARAM buttons = message == WM_LBUTTONDOWN ? MK_LBUTTON : 0;
    // A timeout only sets the detail text; the step still passes.
    if (!SendMessageTimeoutW(s.window, message, buttons, point, SMTO_NORMAL, kClickAnswerMs, &answer))
      detail = " (no answer to the button-up: a box may be open)";
  }
  return Pass("at " + std::to_string(x) + "," + std::to_string(y) + detail);
}

Outcome StepEndProcess(Session& s, const Arguments&) {
  if (!s.child.Running()) return Fail("the installer has ended already");
  // Terminate waits up to 5 s itself; WaitForExit then confirms the end within the session
  // timeout, and the exit code is not checked.
  s.child.Terminate();
  DWORD code = 0;
  if (!s.child.WaitForExit(s.timeoutMs, &code)) return Fail("the installer is still running");
  return Pass();
}

}  // namespace driver
