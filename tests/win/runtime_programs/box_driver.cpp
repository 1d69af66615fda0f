// Starts a program that lies beside this driver, answers the message boxes it
// shows as a user would, and checks every box, that no other window appears,
// and the exit status.
//
//   box_driver abort <program>     one box "Abnormal program termination"
//                                  captioned with the program's file name,
//                                  answered OK; exit status 3; no finaliser ran
//   box_driver prompt <program>    the out-of-memory prompt of
//                                  "<program> exhaust", answered Retry, then
//                                  Cancel; exit status 0 (the program checks
//                                  the error it then gets)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/Handles.h"

namespace {

// One message box as Visit finds it: the window Drive clicks into, its title (checked as the
// caption), the text of dialog item 0xFFFF, and whether buttons with the standard IDs IDOK,
// IDRETRY and IDCANCEL exist.
struct Box {
  HWND window;
  std::wstring caption;
  std::wstring text;
  bool hasOk, hasRetry, hasCancel;
};

// State shared between Drive and the EnumWindows callback. It holds the pid to watch and every
// window already taken, so each window is handled once across polls. It also holds boxes and other
// windows in the order they first appeared, which is the order Drive matches answers to.
struct Seen {
  DWORD pid;
  std::vector<HWND> handled;
  std::vector<Box> boxes;
  std::vector<std::wstring> otherWindows;
};

// Class names over 63 characters are cut; a failed call leaves the empty string the buffer starts
// with.
std::wstring ClassOf(HWND w) {
  wchar_t name[64] = L"";
  GetClassNameW(w, name, 64);
  return name;
}

std::wstring TextOf(HWND w) {
  wchar_t text[1024] = L"";
  GetWindowTextW(w, text, 1024);
  return text;
}

// EnumWindows callback, given the Seen through LPARAM. It returns TRUE in every case, so
// enumeration covers all top-level windows. Windows of other processes and hidden ones are not
// marked as handled, so one that becomes visible later is still taken on a later poll.
BOOL CALLBACK Visit(HWND w, LPARAM param) {
  auto& seen = *reinterpret_cast<Seen*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid != seen.pid || !IsWindowVisible(w)) return TRUE;
  for (HWND h : seen.handled)
    if (h == w) return TRUE;
  seen.handled.push_back(w);
  // Only windows of class #32770 count as boxes; any other visible window of the process is logged
  // as class and quoted title, which makes the "no window but the box" checks fail.
  if (ClassOf(w) != L"#32770") {
    seen.otherWindows.push_back(ClassOf(w) + L" \"" + TextOf(w) + L"\"");
    return TRUE;
  }
  wchar_t text[1024] = L"";
  GetDlgItemTextW(w, 0xFFFF, text, 1024);
  seen.boxes.push_back({w, TextOf(w), text, GetDlgItem(w, IDOK) != nullptr, GetDlgItem(w, IDRETRY) != nullptr,
                        GetDlgItem(w, IDCANCEL) != nullptr});
  return TRUE;
}

// Keeps the driver's own path up to and including its last backslash and appends name, e.g.
// C:\t\box_driver.exe with "abort_program.exe" gives C:\t\abort_program.exe.
std::wstring Beside(const std::wstring& name) {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, length);
  return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

// Converts to UTF-8 so the Japanese prompt text prints readably.
void Print(const char* label, const std::wstring& text) {
  char utf8[4096];
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8, sizeof utf8, nullptr, nullptr);
  std::printf("%s%s\n", label, utf8);
}

// Counts failed expectations over the whole run; Abort and Prompt turn any count above zero into
// exit status 1.
int failures = 0;
void Expect(bool condition, const char* what) {
  if (!condition) {
    std::printf("FAILED: %s\n", what);
    ++failures;
  }
}

// Runs the program, pressing answers[i] on the i-th box; returns its exit status.
DWORD Drive(const std::wstring& commandLine, const std::vector<int>& answers, Seen& seen) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into its command-line argument, so it gets this mutable,
  // NUL-terminated copy rather than the string's own buffer.
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    std::printf("FAILED: cannot start the program (error %lu)\n", GetLastError());
    std::exit(1);
  }
  const ScopedKernelHandle process(pi.hProcess);
  const ScopedThreadHandle thread(pi.hThread);
  seen.pid = pi.dwProcessId;
  const DWORD deadline = GetTickCount() + 30000;
  // Polls every 10 ms until the process ends. Each pass answers only the boxes that are new since
  // the previous scan, so every box is clicked once: box i gets answers[i], and any box beyond the
  // list gets Cancel. Posting BM_CLICK keeps the driver from blocking on the program's modal loop.
  while (WaitForSingleObject(pi.hProcess, 10) == WAIT_TIMEOUT) {
    const std::size_t before = seen.boxes.size();
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&seen));
    for (std::size_t i = before; i < seen.boxes.size(); ++i) {
      const int answer = i < answers.size() ? answers[i] : IDCANCEL;
      PostMessageW(GetDlgItem(seen.boxes[i].window, answer), BM_CLICK, 0, 0);
    }
    // After 30 seconds the program is killed with status 99, which no caller accepts as a pass.
    if (GetTickCount() > deadline) {
      std::printf("FAILED: the program did not end\n");
      TerminateProcess(pi.hProcess, 99);
      break;
    }
  }
  DWORD status = 0;
  GetExitCodeProcess(pi.hProcess, &status);
  for (const auto& box : seen.boxes) {
    Print("box caption: ", box.caption);
    Print("box text:    ", box.text);
  }
  for (const auto& other : seen.otherWindows) Print("other window: ", other);
  std::printf("exit status: %lu\n", status);
  return status;
}

// The marker is the file the program's finaliser would write beside it. Deleting it first keeps a
// file from an earlier run from failing the last check.
int Abort(const std::wstring& program) {
  const std::wstring path = Beside(program);
  const std::wstring marker = path + L".finalised";
  DeleteFileW(marker.c_str());
  Seen seen{};
  const DWORD status = Drive(L"\"" + path + L"\"", {IDOK}, seen);
  Expect(status == 3, "exit status 3");
  Expect(seen.otherWindows.empty(), "no window but the box");
  Expect(seen.boxes.size() == 1, "exactly one box");
  if (!seen.boxes.empty()) {
    Expect(seen.boxes[0].text == L"Abnormal program termination", "the box's text");
    // The caption is compared with the argument as given, so the argument must be the bare file
    // name and not a path.
    Expect(seen.boxes[0].caption == program, "the box captioned with the program's file name");
    Expect(seen.boxes[0].hasOk, "an OK button");
  }
  Expect(GetFileAttributesW(marker.c_str()) == INVALID_FILE_ATTRIBUTES, "no finaliser of static storage ran");
  return failures == 0 ? 0 : 1;
}

int Prompt(const std::wstring& program) {
  const std::wstring expectedText =
      L"◆◆メモリ不足エラーを検出しました◆◆\n\n"
      L"空きメモリが不足しています。\n\n"
      L"常駐しているソフトをできるだけ終了させてから「再試行」を押してください。\n\n"
      L"キャンセルを押すと、ゲームシステムを終了させます。";
  // The program asks for 2^48 bytes; the heap is asked for 20 more.
  const std::wstring expectedCaption = L"Memory Bad Alloc (size=281474976710676)";
  Seen seen{};
  // The " exhaust" argument puts the program on its allocation path. Retry must bring the prompt
  // back, and Cancel must end it, which gives the two boxes expected below.
  const DWORD status = Drive(L"\"" + Beside(program) + L"\" exhaust", {IDRETRY, IDCANCEL}, seen);
  Expect(status == 0, "the program got pelkorMemBadAlloc with the gross size after Cancel");
  Expect(seen.otherWindows.empty(), "no window but the boxes");
  Expect(seen.boxes.size() == 2, "the prompt again after Retry, and no more after Cancel");
  for (const auto& box : seen.boxes) {
    Expect(box.caption == expectedCaption, "the prompt's caption");
    Expect(box.text == expectedText, "the prompt's text");
    Expect(box.hasRetry && box.hasCancel && !box.hasOk, "Retry and Cancel buttons");
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

// Needs exactly a mode and a program name. The name is widened from the ANSI code page. Any other
// call prints usage and returns 2, which differs from the 1 used for failed checks.
int main(int argc, char** argv) {
  if (argc == 3) {
    wchar_t program[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, argv[2], -1, program, MAX_PATH);
    if (std::string(argv[1]) == "abort") return Abort(program);
    if (std::string(argv[1]) == "prompt") return Prompt(program);
  }
  std::printf("usage: box_driver abort|prompt <program beside the driver>\n");
  return 2;
}
