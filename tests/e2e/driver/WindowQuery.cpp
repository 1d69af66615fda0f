/*
 * Reads what another process shows in its windows through Win32 calls. Top-level searches pass a
 * TopLevelSearch record as the LPARAM of EnumWindows, and a callback filters the windows by owning
 * process, visibility and class. Controls are gathered into ControlInfo records through
 * EnumChildWindows. Text is read with cross-process messages that give up after kMessageTimeoutMs,
 * so a hung target cannot stall the driver. ReadBox and the Describe overloads build on ControlsOf
 * to summarise a message box and format results as log lines.
 */
#include "WindowQuery.h"

#include <cstdio>

#include "Text.h"

namespace driver {

namespace {

// Upper bound for each cross-process message. With SMTO_ABORTIFHUNG, a window the system already
// deems hung fails at once instead.
constexpr UINT kMessageTimeoutMs = 2000;
// The control id whose text ReadBox takes as the box's message.
constexpr int kMessageBoxTextId = 0xFFFF;

// Filter and result of one EnumWindows pass. className points at the caller's string, so it is
// valid only during TopLevelWindows.
struct TopLevelSearch {
  DWORD processId;
  const std::wstring* className;
  bool visibleOnly;
  std::vector<HWND> found;
};

// Returns TRUE in every case, so enumeration never stops early; windows that do not match are only
// skipped.
BOOL CALLBACK CollectTopLevel(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<TopLevelSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId) return TRUE;
  if (search->visibleOnly && !IsWindowVisible(window)) return TRUE;
  if (ClassOf(window) != *search->className) return TRUE;
  search->found.push_back(window);
  return TRUE;
}

// Windows come back in enumeration order; the vector is empty when none match.
std::vector<HWND> TopLevelWindows(DWORD processId, const std::wstring& className, bool visibleOnly) {
  TopLevelSearch search{processId, &className, visibleOnly, {}};
  EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&search));
  return std::move(search.found);
}

// EnumChildWindows also visits indirect descendants, so controls nested inside child windows are
// listed. Each control costs up to two text messages, each of which may wait kMessageTimeoutMs.
BOOL CALLBACK CollectChild(HWND window, LPARAM param) {
  auto* controls = reinterpret_cast<std::vector<ControlInfo>*>(param);
  ControlInfo info;
  info.handle = window;
  info.className = ClassOf(window);
  info.id = GetDlgCtrlID(window);
  info.text = TextOf(window);
  info.enabled = IsWindowEnabled(window) != FALSE;
  info.visible = IsWindowVisible(window) != FALSE;
  info.style = GetWindowLongW(window, GWL_STYLE);
  controls->push_back(info);
  return TRUE;
}

// The class compare ignores case. SS_TYPEMASK isolates the type bits, so SS_ICON combined with
// other style flags still matches.
bool IsIconStatic(const ControlInfo& control) {
  return _wcsicmp(control.className.c_str(), L"Static") == 0 && control.visible &&
         (control.style & SS_TYPEMASK) == SS_ICON;
}

// If the message fails or times out, icon stays 0, so an unanswering static counts as holding no
// icon.
bool HoldsIcon(HWND iconStatic) {
  DWORD_PTR icon = 0;
  SendMessageTimeoutW(iconStatic, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &icon);
  return icon != 0;
}

// Zero-padded to eight hex digits, e.g. 0x50010000 gives "0x50010000".
std::string Hex(unsigned long value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08lX", value);
  return buffer;
}

}  // namespace

std::vector<HWND> VisibleTopLevelWindows(DWORD processId, const std::wstring& className) {
  return TopLevelWindows(processId, className, true);
}

std::vector<HWND> AllTopLevelWindows(DWORD processId, const std::wstring& className) {
  return TopLevelWindows(processId, className, false);
}

// The first window in enumeration order, visible or not; nullptr when there is none.
HWND AnyTopLevelWindow(DWORD processId, const std::wstring& className) {
  std::vector<HWND> all = AllTopLevelWindows(processId, className);
  return all.empty() ? nullptr : all.front();
}

// If GetClassNameW fails, the zeroed buffer yields an empty string.
std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

// Two round trips: first the length, then the text into a buffer one longer for the terminator.
// For a caption "Setup", length is 5, the buffer holds 6 and copied is 5. "<no answer>" tells a
// failed or timed-out message apart from empty text.
std::wstring TextOf(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &length))
    return L"<no answer>";
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                           SMTO_ABORTIFHUNG, kMessageTimeoutMs, &copied))
    return L"<no answer>";
  text.resize(copied);
  return text;
}

std::vector<ControlInfo> ControlsOf(HWND parent) {
  std::vector<ControlInfo> controls;
  EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&controls));
  return controls;
}

// Takes the first match in enumeration order and leaves *control untouched when it returns false.
// Each call re-enumerates and re-reads every control's text.
bool FindControl(HWND parent, int id, ControlInfo* control) {
  for (const ControlInfo& candidate : ControlsOf(parent)) {
    if (candidate.id == id) {
      *control = candidate;
      return true;
    }
  }
  return false;
}

// One pass over all descendants. If several controls carry the text id, the last one wins. Buttons
// keep enumeration order, and hidden ones are left out.
BoxInfo ReadBox(HWND box) {
  BoxInfo info;
  info.caption = TextOf(box);
  for (const ControlInfo& control : ControlsOf(box)) {
    if (control.id == kMessageBoxTextId) info.text = control.text;
    if (IsIconStatic(control) && HoldsIcon(control.handle)) info.hasIcon = true;
    if (_wcsicmp(control.className.c_str(), L"Button") == 0 && control.visible)
      info.buttons.push_back(control.id);
  }
  return info;
}

std::string Describe(const ControlInfo& control) {
  return "id=" + std::to_string(control.id) + " class=" + Utf8(control.className) +
         " text=" + Quote(control.text) + " enabled=" + (control.enabled ? "1" : "0") +
         " visible=" + (control.visible ? "1" : "0") + " style=" + Hex(static_cast<unsigned long>(control.style));
}

std::string Describe(const BoxInfo& box) {
  std::string buttons;
  // Comma-separated ids, e.g. {1,2} gives "1,2"; empty when there are no buttons.
  for (int id : box.buttons) buttons += (buttons.empty() ? "" : ",") + std::to_string(id);
  return "caption=" + Quote(box.caption) + " text=" + Quote(box.text) +
         " icon=" + (box.hasIcon ? "yes" : "no") + " buttons=" + buttons;
}

}  // namespace driver
