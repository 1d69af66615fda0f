// Reading another process's windows: what a user would see of them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace driver {

// Visible top-level windows of a process whose class is className.
std::vector<HWND> VisibleTopLevelWindows(DWORD processId, const std::wstring& className);
// Every top-level window of the process with that class, visible or not.
std::vector<HWND> AllTopLevelWindows(DWORD processId, const std::wstring& className);
// Any top-level window of the process with that class, visible or not.
HWND AnyTopLevelWindow(DWORD processId, const std::wstring& className);

std::wstring ClassOf(HWND window);
// WM_GETTEXT across processes, never blocking on a hung window for long.
std::wstring TextOf(HWND window);

struct ControlInfo {
  HWND handle = nullptr;
  std::wstring className;
  int id = 0;
  std::wstring text;
  bool enabled = false;
  bool visible = false;
  LONG style = 0;
};

// Every child window, in Z order (the order EnumChildWindows gives).
std::vector<ControlInfo> ControlsOf(HWND parent);
// The direct or indirect child with that control id; false when there is none.
bool FindControl(HWND parent, int id, ControlInfo* control);

struct BoxInfo {
  std::wstring caption;
  std::wstring text;      // the static 0xFFFF of a message box
  bool hasIcon = false;   // a visible icon static holding an icon
  std::vector<int> buttons;  // ids of the visible buttons
};
BoxInfo ReadBox(HWND box);

std::string Describe(const ControlInfo& control);
std::string Describe(const BoxInfo& box);

}  // namespace driver
