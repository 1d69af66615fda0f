/*
 * Drives the shell's folder browser inside the installer from the driver process. The tree's state
 * is read by walking from the selected item up through its parents with TVM_GETITEMW, whose
 * TVITEMW and text buffer must live in the installer's address space, so RemoteMemory allocates,
 * writes and reads them there. The expected state is built by the shell from the path, naming each
 * level in its parent from the desktop down. AwaitSelection compares the two chains each round
 * until they match, the installer ends or the session's timeout passes.
 */
#include "BrowserSteps.h"

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <string>
#include <vector>

#include "Output.h"
#include "Text.h"
#include "WindowQuery.h"
#include "platform/Shell.h"
#include "platform/win32/ComPtr.h"
#include "platform/win32/Handles.h"

namespace driver {

namespace {

// The control id the box's SysTreeView32 must carry; BrowserTree rejects a box without it.
constexpr int kTreeId = 14145;
// Cap on each message sent from here; SMTO_ABORTIFHUNG also gives up early on a hung window.
constexpr UINT kAnswerMs = 2000;
constexpr int kTextUnits = 260;
constexpr DWORD kPollMs = 10;

// The tree's items, root first, by the names it shows.
using Chain = std::vector<std::wstring>;

std::string ChainText(const Chain& chain) {
  if (chain.empty()) return "nothing";
  std::string text;
  // Two names a and b give Quote(a) + " > " + Quote(b).
  for (const std::wstring& name : chain) text += (text.empty() ? "" : " > ") + Quote(name);
  return text;
}

// Memory inside the installer: the tree and the browser read the pointers in
// their messages in their own address space.
class RemoteMemory {
 public:
  // Asks only for the rights the remote allocate, free, read and write calls need; when
  // OpenProcess fails, address_ stays null and Ok reports false, so callers check Ok before using
  // At.
  RemoteMemory(DWORD processId, size_t size)
      : process_(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId)) {
    if (process_) address_ = VirtualAllocEx(process_.Get(), nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  }
  RemoteMemory(const RemoteMemory&) = delete;
  RemoteMemory& operator=(const RemoteMemory&) = delete;
  ~RemoteMemory() {
    if (address_) VirtualFreeEx(process_.Get(), address_, 0, MEM_RELEASE);
  }
  bool Ok() const { return address_ != nullptr; }
  char* At(size_t offset) const { return static_cast<char*>(address_) + offset; }
  // Succeeds only when every byte is copied; a partial copy counts as failure.
  bool Write(size_t offset, const void* data, size_t size) const {
    SIZE_T done = 0;
    return WriteProcessMemory(process_.Get(), At(offset), data, size, &done) && done == size;
  }
  bool Read(size_t offset, void* data, size_t size) const {
    SIZE_T done = 0;
    return ReadProcessMemory(process_.Get(), At(offset), data, size, &done) && done == size;
  }

 private:
  ScopedKernelHandle process_;
  void* address_ = nullptr;
};

// Returns 0 both on a timeout and on a genuine answer of 0; callers read 0 as no item or as
// failure.
LRESULT Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kAnswerMs, &answer)) return 0;
  return static_cast<LRESULT>(answer);
}

// StrRetToStrW allocates text with the COM task allocator, hence CoTaskMemFree; on failure name is
// left as it was.
bool NameOf(IShellFolder* parent, const ITEMIDLIST* child, std::wstring* name) {
  STRRET answer{};
  wchar_t* text = nullptr;
  if (FAILED(parent->GetDisplayNameOf(child, SHGDN_NORMAL, &answer)) || FAILED(StrRetToStrW(&answer, child, &text)))
    return false;
  *name = text;
  CoTaskMemFree(text);
  return true;
}

// The names the browser's tree shows on the way to a folder: the desktop, then
// every level below it, each named in its parent as the browser names it.
bool FolderChain(const std::wstring& path, Chain* chain, std::string* error) {
  // Held for the whole function, around every shell folder call below.
  const TComScope com;
  ComPtr<IShellFolder> desktop;
  if (FAILED(SHGetDesktopFolder(desktop.Receive()))) return *error = "no desktop folder", false;
  // ParseDisplayName takes a writable string, hence the copy.
  std::wstring parsed = path;
  ITEMIDLIST* parsedList = nullptr;
  HRESULT hr = desktop->ParseDisplayName(nullptr, nullptr, parsed.data(), nullptr, &parsedList, nullptr);
  if (FAILED(hr)) return *error = "the shell cannot parse " + Quote(path), false;
  const ScopedItemIdList list(parsedList);
  chain->clear();
  // Walks from the deepest level up: each round names the last ID within its parent, then
  // ILRemoveLastID trims it in place, and inserting at the front keeps root-first order. An ID
  // list of three levels takes three rounds and ends empty.
  for (; list.Get()->mkid.cb != 0; ILRemoveLastID(list.Get())) {
    ComPtr<IShellFolder> parent;
    const ITEMIDLIST* last = nullptr;
    std::wstring name;
    if (FAILED(SHBindToParent(list.Get(), IID_IShellFolder, parent.ReceiveVoid(), &last)))
      return *error = "cannot name the levels of " + Quote(path), false;
    if (!NameOf(parent.Get(), last, &name)) return *error = "cannot name the levels of " + Quote(path), false;
    chain->insert(chain->begin(), name);
  }
  std::wstring root;
  // The emptied list now stands for the desktop itself, named by the desktop folder.
  if (!NameOf(desktop.Get(), list.Get(), &root)) return *error = "cannot name the desktop", false;
  chain->insert(chain->begin(), root);
  return true;
}

// The selected item and its ancestors, read with TVM_GETITEMW through a buffer in
// the installer's memory.
bool SelectedChain(const Session& s, HWND tree, Chain* chain, std::string* error) {
  chain->clear();
  // No selection gives an empty chain and true; it never equals the expected chain, which holds at
  // least the desktop's name.
  LRESULT item = Ask(tree, TVM_GETNEXTITEM, TVGN_CARET, 0);
  if (!item) return true;
  // Layout: the TVITEMW at offset 0, the text units right after it.
  RemoteMemory memory(s.child.Id(), sizeof(TVITEMW) + kTextUnits * sizeof(wchar_t));
  if (!memory.Ok()) return *error = "cannot reach the installer's memory: error " + std::to_string(GetLastError()), false;
  // TVGN_PARENT of the root item answers 0, which ends the loop.
  for (; item; item = Ask(tree, TVM_GETNEXTITEM, TVGN_PARENT, item)) {
    TVITEMW request{};
    request.mask = TVIF_TEXT;
    request.hItem = reinterpret_cast<HTREEITEM>(item);
    // The tree writes the text in its own process, so pszText must point into the remote block.
    request.pszText = reinterpret_cast<wchar_t*>(memory.At(sizeof request));
    request.cchTextMax = kTextUnits;
    wchar_t text[kTextUnits] = {};
    // A timeout or a 0 answer to TVM_GETITEMW fails the read, as does a short copy either way.
    if (!memory.Write(0, &request, sizeof request) || !Ask(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(memory.At(0))) ||
        !memory.Read(sizeof request, text, sizeof text))
      return *error = "cannot read a tree item of the browser", false;
    // Ensures a terminator even when the tree filled every unit.
    text[kTextUnits - 1] = L'\0';
    chain->insert(chain->begin(), text);
  }
  return true;
}

Outcome BrowserTree(const Session& s, HWND* tree) {
  if (!s.box || !IsWindow(s.box)) return Fail("no dialog box: a `box` step must come first");
  ControlInfo control;
  // Both the id and the class name (case ignored) must match, so a box that merely has a control
  // with that id is rejected.
  if (!FindControl(s.box, kTreeId, &control) || _wcsicmp(control.className.c_str(), L"SysTreeView32") != 0)
    return Fail("the box is no folder browser: no SysTreeView32 with id " + std::to_string(kTreeId));
  *tree = control.handle;
  return Pass();
}

// Polls until the tree shows the folder selected, asking first each round when
// ask is given.
template <class Request>
Outcome AwaitSelection(const Session& s, const std::wstring& path, Request ask) {
  HWND tree = nullptr;
  Outcome found = BrowserTree(s, &tree);
  if (!found.ok) return found;
  Chain expected, actual;
  std::string error;
  if (!FolderChain(path, &expected, &error)) return Fail(error);
  const DWORD start = GetTickCount();
  int rounds = 0;
  for (;;) {
    ++rounds;
    if (!ask(tree)) return Fail("cannot ask the browser to select " + Quote(path));
    if (!SelectedChain(s, tree, &actual, &error)) return Fail(error);
    // Vectors compare name by name, so depth and names must match exactly, letter case included;
    // the match is checked before the installer's end, so a last-moment match still passes.
    if (actual == expected) return Pass(ChainText(actual) + " (round " + std::to_string(rounds) + ")");
    if (!s.child.Running()) return Fail("the installer has ended");
    // Unsigned tick differences keep this test correct across a counter wrap.
    if (GetTickCount() - start > s.timeoutMs)
      return Fail("selected: " + ChainText(actual) + "; expected " + ChainText(expected));
    // Every 10 ms for the first 50 rounds, then every 100 ms.
    Sleep(rounds < 50 ? kPollMs : 10 * kPollMs);
  }
}

}  // namespace

Outcome StepExpectBrowserSelection(Session& s, const Arguments& a) {
  std::wstring path;
  std::string error;
  if (!ParseTextArgument(a[0], &path, &error)) return Fail(error);
  // Asks nothing: only watches the tree.
  return AwaitSelection(s, path, [](HWND) { return true; });
}

Outcome StepSelectFolder(Session& s, const Arguments& a) {
  std::wstring path;
  std::string error;
  if (!ParseTextArgument(a[0], &path, &error)) return Fail(error);
  // Includes the terminator: a path of 10 characters needs 22 bytes.
  const size_t bytes = (path.size() + 1) * sizeof(wchar_t);
  // Lives through all of AwaitSelection, since every round passes its address again.
  RemoteMemory memory(s.child.Id(), bytes);
  if (!memory.Ok() || !memory.Write(0, path.c_str(), bytes)) return Fail("cannot reach the installer's memory");
  HWND browser = s.box;
  // The first request sometimes selects nothing (Wine), so every round asks again.
  return AwaitSelection(s, path, [&](HWND) {
    DWORD_PTR ignored = 0;
    // wParam TRUE marks lParam as a path rather than an ID list; the browser reads it in its own
    // process, hence the remote copy.
    return SendMessageTimeoutW(browser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(memory.At(0)),
                               SMTO_ABORTIFHUNG, kAnswerMs, &ignored) != 0;
  });
}

Outcome StepSnapshotBrowser(Session& s, const Arguments& a) {
  if (!s.window || !IsWindow(s.window)) return Fail("no main window: a `window` step must come first");
  if (!s.box || !IsWindow(s.box)) return Fail("no dialog box: a `box` step must come first");
  // Only letters, digits, '-', '_' and '.' are accepted, so the name stays one word in the
  // SNAPSHOT line.
  for (wchar_t c : a[0])
    if (!(iswalnum(c) || c == L'-' || c == L'_' || c == L'.')) return Fail("bad argument " + Quote(a[0]));
  // Input idle, a round trip to the box and a pause, in that order, before the picture is
  // requested.
  s.child.WaitUntilIdle(2000);
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(s.box, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kAnswerMs, &ignored);
  Sleep(300);
  RECT window{}, box{}, both{};
  GetWindowRect(s.window, &window);
  GetWindowRect(s.box, &box);
  UnionRect(&both, &window, &box);
  // The script gets the union of both windows in screen coordinates as left, top, width, height,
  // and its answering line lets ReadLine return.
  WriteLine("SNAPSHOT " + Utf8(a[0]) + " " + std::to_string(both.left) + " " + std::to_string(both.top) + " " +
            std::to_string(both.right - both.left) + " " + std::to_string(both.bottom - both.top));
  ReadLine();
  return Pass(Utf8(a[0]));
}

Outcome StepWaitText(Session& s, const Arguments& a) {
  if (!s.window || !IsWindow(s.window)) return Fail("no main window: a `window` step must come first");
  // Text that is not a number yields 0 and so looks up id 0.
  const int id = _wtoi(a[0].c_str());
  std::wstring expected;
  std::string error;
  if (!ParseTextArgument(a[1], &expected, &error)) return Fail(error);
  const DWORD start = GetTickCount();
  ControlInfo control;
  for (;;) {
    // The control is looked up again each round, so one that disappears fails at once.
    if (!FindControl(s.window, id, &control)) return Fail("the main window has no control with id " + Utf8(a[0]));
    if (control.text == expected) return Pass("text " + Quote(control.text));
    if (GetTickCount() - start > s.timeoutMs)
      return Fail("text is " + Quote(control.text) + ", expected " + Quote(expected));
    Sleep(kPollMs);
  }
}

}  // namespace driver
