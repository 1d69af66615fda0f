#include "WriteSteps.h"

#include <windows.h>

#include <shlwapi.h>

#include <cstdio>
#include <cwctype>
#include <memory>
#include <string>

#include "Text.h"
#include "WindowQuery.h"

namespace driver {

namespace {

constexpr DWORD kPollMs = 10;
// How much the installer may write while a sent message waits for its answer (or
// an invalidated window for its paint): many pieces of a write, a sliver of a
// payload that is answered only at its end. Counted in bytes, not milliseconds, so
// that no machine is too slow or too busy for it; the slow drive under the folder
// sets how long those bytes take.
constexpr ULONGLONG kAnswerWithinBytes = 16ull << 20;

LONGLONG CounterNow() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

const LONGLONG kDriverStart = CounterNow();

// Every name in a folder with whether it is a folder and its size, listed
// sharing everything, as Windows' own listing does: Wine's lets nobody delete
// meanwhile, and so is refused a folder that the installer holds with the
// right to remove it.
template <class Visit>
void ListFolder(const std::wstring& folder, Visit visit) {
  const ScopedFileHandle dir(CreateFileW(folder.empty() ? L"." : folder.c_str(), FILE_LIST_DIRECTORY,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!dir) return;
  alignas(8) unsigned char buffer[64 << 10];
  for (auto kind = FileIdBothDirectoryRestartInfo;
       GetFileInformationByHandleEx(dir.Get(), kind, buffer, sizeof buffer); kind = FileIdBothDirectoryInfo) {
    for (const unsigned char* at = buffer;;) {
      const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
      const std::wstring name(e->FileName, e->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..")
        visit(name, (e->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, static_cast<LONGLONG>(e->EndOfFile.QuadPart));
      if (e->NextEntryOffset == 0) break;
      at += e->NextEntryOffset;
    }
  }
}

// Every file that matches, where a wildcard may stand in any part of the path:
// the installer keeps its files in folders of its own with made-up names.
template <class Visit>
void ForEachFile(const std::wstring& pattern, Visit visit) {
  const size_t wildcard = pattern.find_first_of(L"*?");
  const size_t partEnd = wildcard == std::wstring::npos ? wildcard : pattern.find(L'\\', wildcard);
  const size_t partBegin = pattern.rfind(L'\\', wildcard) + 1;  // 0 when there is no folder before it
  const std::wstring folder = pattern.substr(0, partBegin), part = pattern.substr(partBegin, partEnd - partBegin);
  ListFolder(folder, [&](const std::wstring& name, bool isFolder, LONGLONG size) {
    if (!PathMatchSpecW(name.c_str(), part.c_str())) return;
    if (partEnd == std::wstring::npos) {
      if (!isFolder) visit(size);
    } else if (isFolder) {
      ForEachFile(folder + name + pattern.substr(partEnd), visit);
    }
  });
}

// The bytes in the files that match, -1 when none does.
LONGLONG BytesIn(const std::wstring& pattern) {
  LONGLONG bytes = -1;
  ForEachFile(pattern, [&](LONGLONG size) { bytes = (bytes < 0 ? 0 : bytes) + size; });
  return bytes;
}

int CountFiles(const std::wstring& pattern) {
  int count = 0;
  ForEachFile(pattern, [&](LONGLONG) { ++count; });
  return count;
}

Outcome NeedWindow(const Session& s) {
  if (s.window && IsWindow(s.window)) return Pass();
  return Fail("no main window: a `window` step must come first");
}

}  // namespace

// Another program holding the file, as a running product or an editor would.
Outcome StepHoldOpen(Session& s, const Arguments& a) {
  std::wstring path;
  std::string error;
  if (!ParseTextArgument(a[0], &path, &error)) return Fail(error);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return Fail("cannot open " + Quote(path) + ": error " + std::to_string(GetLastError()));
  s.held.emplace_back(file);
  return Pass(Quote(path));
}

// Made by a step, the file appears exactly when the steps before it are done: the
// moment a slow drive may let the installer's writes go.
Outcome StepMakeFile(Session&, const Arguments& a) {
  std::wstring path;
  std::string error;
  if (!ParseTextArgument(a[0], &path, &error)) return Fail(error);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return Fail("cannot create " + Quote(path) + ": error " + std::to_string(GetLastError()));
  const ScopedFileHandle closed(file);
  return Pass(Quote(path));
}

// Another program's attempt to write a file the installer holds to be read.
Outcome StepExpectWriteRefused(Session&, const Arguments& a) {
  std::wstring path;
  std::string error;
  if (!ParseTextArgument(a[0], &path, &error)) return Fail(error);
  const ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file) return Fail(Quote(path) + " was opened to be written");
  const DWORD refused = GetLastError();
  if (refused != ERROR_SHARING_VIOLATION)
    return Fail(Quote(path) + ": error " + std::to_string(refused) + ", not a sharing violation");
  return Pass(Quote(path) + " refused");
}

// For catching the installer between two of its writes.
Outcome StepWaitFiles(Session& s, const Arguments& a) {
  std::wstring pattern;
  std::string error;
  if (!ParseTextArgument(a[0], &pattern, &error)) return Fail(error);
  const int wanted = _wtoi(a[1].c_str());
  const DWORD start = GetTickCount();
  while (CountFiles(pattern) < wanted) {
    if (!s.child.Running()) return Fail("the installer ended first");
    if (GetTickCount() - start > s.timeoutMs)
      return Fail(std::to_string(CountFiles(pattern)) + " file(s) match " + Quote(pattern) + " after " +
                  std::to_string(s.timeoutMs) + " ms");
    Sleep(1);
  }
  return Pass(std::to_string(CountFiles(pattern)) + " file(s)");
}

// What keeps Windows from taking a busy window for hung: a message sent the way the
// system probes comes back, and the invalidated window paints itself again, both
// while the files that match PATTERN are still being written and before much more
// has been written into them.
Outcome StepExpectAnswering(Session& s, const Arguments& a) {
  Outcome window = NeedWindow(s);
  if (!window.ok) return window;
  std::wstring pattern;
  std::string error;
  if (!ParseTextArgument(a[0], &pattern, &error)) return Fail(error);
  const LONGLONG before = BytesIn(pattern);
  if (before < 0) return Fail("no file matches " + Quote(pattern) + ": no write in progress");
  DWORD_PTR ignored = 0;
  if (!SendMessageTimeoutW(s.window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, s.timeoutMs, &ignored))
    return Fail("no answer to a sent message (error " + std::to_string(GetLastError()) + ")");
  const LONGLONG answered = BytesIn(pattern);
  RedrawWindow(s.window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  const DWORD start = GetTickCount();
  while (GetUpdateRect(s.window, nullptr, FALSE)) {
    if (!s.child.Running()) return Fail("the installer ended first");
    if (GetTickCount() - start > s.timeoutMs)
      return Fail("not repainted after " + std::to_string(s.timeoutMs) + " ms");
    Sleep(kPollMs);
  }
  const LONGLONG repainted = BytesIn(pattern);
  if (answered < before || repainted < answered)
    return Fail("the write ended meanwhile: this check needs it held back (a slow drive)");
  const std::string detail = "answered after " + std::to_string(answered - before) + " bytes more, repainted after " +
                             std::to_string(repainted - before);
  if (static_cast<ULONGLONG>(repainted - before) > kAnswerWithinBytes)
    return Fail(detail + ": more than " + std::to_string(kAnswerWithinBytes) + " bytes went unanswered");
  return Pass(detail);
}

// A click as a user gives it: the pointer onto the control's centre, the left button
// down and up through the system's input queue, so that whatever the installer does
// with input (a disabled window, a filter) applies to it.
Outcome StepMouseClick(Session& s, const Arguments& a) {
  Outcome window = NeedWindow(s);
  if (!window.ok) return window;
  ControlInfo control;
  if (!FindControl(s.window, _wtoi(a[0].c_str()), &control)) return Fail("no control " + Utf8(a[0]));
  RECT r{};
  GetWindowRect(control.handle, &r);
  const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  if (!SetCursorPos(x, y)) return Fail("SetCursorPos failed with error " + std::to_string(GetLastError()));
  INPUT inputs[2] = {};
  inputs[0].type = inputs[1].type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  if (SendInput(2, inputs, sizeof(INPUT)) != 2)
    return Fail("SendInput failed with error " + std::to_string(GetLastError()));
  return Pass("at " + std::to_string(x) + "," + std::to_string(y));
}

// Alt and a letter, through the input queue to the window that has the focus: the
// access key of a button.
Outcome StepAltKey(Session& s, const Arguments& a) {
  Outcome window = NeedWindow(s);
  if (!window.ok) return window;
  if (a[0].size() != 1 || !iswalnum(a[0][0])) return Fail("not a letter or digit: " + Quote(a[0]));
  SetForegroundWindow(s.window);
  const WORD keys[] = {VK_MENU, static_cast<WORD>(towupper(a[0][0]))};
  INPUT inputs[4] = {};
  for (int i = 0; i < 4; ++i) {
    inputs[i].type = INPUT_KEYBOARD;
    inputs[i].ki.wVk = keys[i < 2 ? i : 3 - i];
    inputs[i].ki.dwFlags = i < 2 ? 0 : KEYEVENTF_KEYUP;
  }
  if (SendInput(4, inputs, sizeof(INPUT)) != 4)
    return Fail("SendInput failed with error " + std::to_string(GetLastError()));
  return Pass();
}

Outcome StepProbeAnswers(Session& s, const Arguments&) {
  Outcome window = NeedWindow(s);
  if (!window.ok) return window;
  if (s.probe) return Fail("the answers are sampled already");
  s.probe = std::make_unique<AnswerProbe>(s.window);
  return Pass();
}

Outcome StepProbeReport(Session& s, const Arguments&) {
  if (!s.probe) return Fail("no `probe-answers` step came first");
  const std::string report = s.probe->Stop();
  s.probe.reset();
  return Pass(report);
}

Outcome StepTime(Session&, const Arguments&) {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f ms",
                1000.0 * static_cast<double>(CounterNow() - kDriverStart) / static_cast<double>(frequency.QuadPart));
  return Pass(buffer);
}

}  // namespace driver
