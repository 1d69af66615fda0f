// The window model drawn as a real Win32 window. The labels are drawn by the
// window itself over its picture, as transparent text; the field and the
// buttons are child windows. Texts are converted from code page 932 here.
#include <windows.h>

#include <map>
#include <memory>
#include <vector>

#include "platform/Forms.h"
#include "platform/FormsBackend.h"
#include "platform/win32/BusyWork.h"
#include "platform/win32/Handles.h"
#include "platform/win32/WideText932.h"

namespace {

// Control ids start here and rise by one for each field or button. WM_COMMAND and
// WM_CTLCOLORSTATIC map an id back to its control through byId.
constexpr int kFirstControlId = 100;
// WS_CLIPCHILDREN keeps the form's painting of its picture and labels off the field and the
// buttons. AdjustWindowRectEx is given the same style, so the client area comes out at the form's
// size.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

// A colour with the clSystemColor bit set names a system colour by its low byte and is looked up
// with GetSysColor. Any other value is used as a COLORREF as it stands.
COLORREF ColorOf(TColor c) { return (c & clSystemColor) ? GetSysColor(static_cast<int>(c & 0xFF)) : c; }

// Per-window state. FormProc reaches it through GWLP_USERDATA, and Natives() owns it from the end
// of CreateNativeWindow until DestroyNativeWindow.
struct NativeForm {
  TForm* form = nullptr;
  HWND hwnd = nullptr;
  // Maps a control id to its control, for the field and the buttons only. Labels are not child
  // windows and have no entry.
  std::map<int, TControl*> byId;
  std::vector<ScopedGdiObject> fonts;
  // Keyed by the TFont's address, while the HFONT itself is owned by an entry in fonts. A TFont
  // changed in place therefore keeps the font first made for it.
  std::map<const TFont*, HFONT> fontOf;
  // The clickable label under the last button-down, cleared on every button-up. A click fires only
  // when the down and the up fall on the same label.
  TLabel* pressed = nullptr;
  // One brush shared by the read-only fields. It is made from the colour of the first field that
  // asks, then reused.
  ScopedGdiObject editBrush;
};

// Never destroyed: a window may still be torn down while statics are.
std::map<const TForm*, std::unique_ptr<NativeForm>>& Natives() {
  static auto& natives = *new std::map<const TForm*, std::unique_ptr<NativeForm>>;
  return natives;
}

// Null before CreateNativeWindow stores the pointer and again after DestroyNativeWindow clears it.
// FormProc sends such messages straight to the default procedure.
NativeForm* NativeOf(HWND hwnd) { return reinterpret_cast<NativeForm*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

// Makes at most one font per TFont per window, from its height, underline, charset and name. The
// weight is always normal and italic is never set.
HFONT FontFor(NativeForm& n, const TFont& f) {
  auto it = n.fontOf.find(&f);
  if (it != n.fontOf.end()) return it->second;
  HFONT font = CreateFontW(f.Height, 0, 0, 0, FW_NORMAL, FALSE, f.Underline, FALSE, f.Charset, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, Widen932(f.Name).c_str());
  n.fonts.emplace_back(font);
  n.fontOf[&f] = font;
  return font;
}

// Where a label's text lies: a click counts anywhere on the text, and only there.
RECT TextRect(NativeForm& n, HDC dc, const TLabel& label) {
  // Uses the same conversion and font that PaintLabels draws with, so the hit rectangle matches
  // the painted text. The bounds supply only the top-left corner, not the size.
  const WideText text = Widen932(label.Caption());
  const SelectedObject font(dc, FontFor(n, label.Font()));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  const TBounds& b = label.Bounds();
  return RECT{b.Left, b.Top, b.Left + size.cx, b.Top + size.cy};
}

// Every label is tested and a later hit replaces an earlier one, so where labels overlap the last
// in Controls() wins. With clickableOnly, a label counts only if it has an OnClick or a
// non-default cursor.
TLabel* LabelAt(NativeForm& n, POINT p, bool clickableOnly) {
  // A window DC rather than a paint DC, because this is called from mouse and cursor messages,
  // outside WM_PAINT.
  const WindowDC dc(n.hwnd);
  TLabel* hit = nullptr;
  for (const auto& c : n.form->Controls()) {
    auto* label = dynamic_cast<TLabel*>(c.get());
    if (!label || (clickableOnly && !label->OnClick && label->Cursor == crDefault)) continue;
    const RECT r = TextRect(n, dc.Get(), *label);
    if (PtInRect(&r, p)) hit = label;
  }
  return hit;
}

// A canvas over the paint DC, through which the form's Paint draws its pictures.
class DeviceCanvas : public TCanvas {
public:
  explicit DeviceCanvas(HDC dc) : FDc(dc) {}
  void Draw(int x, int y, const TBitmap& picture) override {
    const BitmapImage& img = picture.Image();
    // Copies the picture's DIB unscaled with its top-left at (x, y). Start scan 0 and a count
    // equal to the height cover every row.
    SetDIBitsToDevice(FDc, x, y, static_cast<DWORD>(picture.Width()), static_cast<DWORD>(picture.Height()), 0, 0, 0,
                      static_cast<UINT>(picture.Height()), img.bits.data(),
                      reinterpret_cast<const BITMAPINFO*>(img.info.data()), DIB_RGB_COLORS);
  }

private:
  HDC FDc;
};

// Labels go on after the form's own painting with a transparent background, so the picture shows
// around and between the letters.
void PaintLabels(NativeForm& n, HDC dc) {
  SetBkMode(dc, TRANSPARENT);
  for (const auto& c : n.form->Controls()) {
    const auto* label = dynamic_cast<const TLabel*>(c.get());
    if (!label) continue;
    const SelectedObject font(dc, FontFor(n, label->Font()));
    SetTextColor(dc, ColorOf(label->Font().Color));
    const WideText text = Widen932(label->Caption());
    TextOutW(dc, label->Bounds().Left, label->Bounds().Top, text.c_str(), static_cast<int>(text.size()));
  }
}

// The order matters: the form's picture first, then the labels over it. PaintScope ends the paint
// after both, on any way out.
void Paint(NativeForm& n) {
  const PaintScope paint(n.hwnd);
  DeviceCanvas canvas(paint.Dc());
  DispatchEvent([&] { n.form->Paint(canvas); });
  PaintLabels(n, paint.Dc());
}

void OnCommand(NativeForm& n, WPARAM wParam) {
  // Enter and Escape arrive as IDOK / IDCANCEL: they have no meaning here.
  if (HIWORD(wParam) != BN_CLICKED) return;
  // Button ids map to a TButton and fire its Click. A field's id maps to a TEdit, which the cast
  // below turns away.
  auto it = n.byId.find(LOWORD(wParam));
  if (it == n.byId.end()) return;
  if (auto* button = dynamic_cast<TButton*>(it->second)) DispatchEvent([button] { button->Click(); });
}

bool OnMouse(NativeForm& n, UINT msg, LPARAM lParam) {
  // The casts to short keep a position left of or above the client area negative, rather than a
  // value near 65535.
  const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  TLabel* label = LabelAt(n, p, true);
  // A button-down on a clickable label is recorded and swallowed. A button-down anywhere else
  // clears pressed and goes on to DefWindowProcW.
  if (msg == WM_LBUTTONDOWN) {
    n.pressed = label;
    return label != nullptr;
  }
  // Every button-up clears pressed first. OnClick then fires only if the label under the pointer
  // is the one pressed: down on A and up on B does nothing, while up on A fires A.
  TLabel* pressed = n.pressed;
  n.pressed = nullptr;
  if (!label || label != pressed || !label->OnClick) return false;
  DispatchEvent(label->OnClick);
  return true;
}

// WM_SETCURSOR carries no coordinates, so the position is read here and made client-relative.
// Returning false leaves the class arrow in place.
bool OnSetCursor(NativeForm& n) {
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(n.hwnd, &p);
  const TLabel* label = LabelAt(n, p, true);
  if (!label || label->Cursor != crHandPoint) return false;
  // Only crHandPoint is shown. A label with any other non-default cursor still gets the class
  // arrow.
  SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND)));
  return true;
}

// The field behind a control window; none for a window that is not one of ours.
const TEdit* EditOf(const NativeForm& n, HWND control) {
  // GetDlgCtrlID returns the id CreateChild passed as the menu handle. A button's id finds a
  // TButton, for which the cast yields null.
  const auto it = n.byId.find(GetDlgCtrlID(control));
  return it == n.byId.end() ? nullptr : dynamic_cast<const TEdit*>(it->second);
}

// A read-only field asks its parent for its colours, as a static control does.
LRESULT PaintEditBackground(NativeForm& n, const TEdit& edit, HDC dc) {
  // Made once, from the colour of the first field that asks, and then handed to every field.
  if (!n.editBrush) n.editBrush.Reset(CreateSolidBrush(ColorOf(edit.Color)));
  // The text background gets the same colour, so the cells behind the characters match the brush.
  SetBkColor(dc, ColorOf(edit.Color));
  return reinterpret_cast<LRESULT>(n.editBrush.Get());
}

// Messages that arrive before SetWindowLongPtrW in CreateNativeWindow, or after
// DestroyNativeWindow clears it, go to DefWindowProcW untouched.
LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  NativeForm* n = NativeOf(hwnd);
  if (!n) return DefWindowProcW(hwnd, msg, wParam, lParam);
  LRESULT busyAnswer;
  // Once the state exists, backend::AnswerBusyWindow sees every message first. When it answers,
  // none of the handlers below run.
  if (backend::AnswerBusyWindow(hwnd, msg, wParam, busyAnswer)) return busyAnswer;
  switch (msg) {
    case WM_PAINT: Paint(*n); return 0;
    case WM_COMMAND: OnCommand(*n, wParam); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      if (OnMouse(*n, msg, lParam)) return 0;
      break;
    case WM_SETCURSOR:
      // Handled only over the form's own client area. Over a child window or the frame, the
      // default cursor handling stays.
      if (LOWORD(lParam) == HTCLIENT && reinterpret_cast<HWND>(wParam) == hwnd && OnSetCursor(*n)) return TRUE;
      break;
    case WM_CTLCOLORSTATIC:
      // Only windows whose id maps to a TEdit are coloured here. Anything else takes the default
      // colours.
      if (const TEdit* edit = EditOf(*n, reinterpret_cast<HWND>(lParam)))
        return PaintEditBackground(*n, *edit, reinterpret_cast<HDC>(wParam));
      break;
    // The form is marked closed so that RunMessageLoop's test stops, and WM_QUIT also ends
    // GetMessageW.
    case WM_DESTROY:
      n->form->MarkClosed();
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Registers each class name once. A later form with the same ClassName reuses the registration
// found by GetClassInfoExW, with its procedure and icon.
void RegisterFormClass(const WideText& name) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (GetClassInfoExW(GetModuleHandleW(nullptr), name.c_str(), &wc)) return;
  wc.lpfnWndProc = FormProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hIcon = LoadIconW(wc.hInstance, L"MAINICON");
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = name.c_str();
  RegisterClassExW(&wc);
}

// Child windows in tab order: the order of creation is the order of Tab.
std::vector<TControl*> ChildrenInTabOrder(const TForm& form) {
  // A multimap keeps controls that share a TabOrder, in their Controls() order. Labels are left
  // out because they get no windows.
  std::multimap<int, TControl*> ordered;
  for (const auto& c : form.Controls()) {
    if (auto* e = dynamic_cast<TEdit*>(c.get())) ordered.emplace(e->TabOrder(), e);
    if (auto* b = dynamic_cast<TButton*>(c.get())) ordered.emplace(b->TabOrder(), b);
  }
  std::vector<TControl*> out;
  for (auto& [order, control] : ordered) out.push_back(control);
  return out;
}

// SetHandle comes before ControlChanged, which returns at once without a handle. ControlChanged
// then pushes the button's caption and enabled state, or the field's text.
void CreateChild(NativeForm& n, TControl& c, int id) {
  const TBounds& b = c.Bounds();
  const bool isEdit = dynamic_cast<TEdit*>(&c) != nullptr;
  DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  // Fields scroll horizontally, and get ES_READONLY when ReadOnly is set. Every other control
  // becomes a push button.
  style |= isEdit ? (ES_AUTOHSCROLL | (static_cast<TEdit&>(c).ReadOnly ? ES_READONLY : 0)) : BS_PUSHBUTTON;
  HWND h = CreateWindowExW(isEdit ? WS_EX_CLIENTEDGE : 0, isEdit ? L"EDIT" : L"BUTTON", L"", style, b.Left, b.Top,
                           b.Width, b.Height, n.hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleW(nullptr), nullptr);
  // FALSE asks for no redraw, because the parent window is not shown yet.
  SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(n, c.Font())), FALSE);
  c.SetHandle(h);
  n.byId[id] = &c;
  backend::ControlChanged(c);
}

}  // namespace

namespace backend {

// If the window cannot be made, this throws before anything is registered, and the unique_ptr
// frees the state. The NativeForm goes into Natives() only at the end.
void CreateNativeWindow(TForm& form) {
  auto n = std::make_unique<NativeForm>();
  n->form = &form;
  const WideText cls = Widen932(form.ClassName);
  RegisterFormClass(cls);
  RECT r{0, 0, form.ClientWidth(), form.ClientHeight()};
  // Grows the client size to the outer size for this style. A 320x200 client, for example, widens
  // by both borders and heightens by the caption and borders.
  AdjustWindowRectEx(&r, kWindowStyle, FALSE, WS_EX_CONTROLPARENT);
  n->hwnd = CreateWindowExW(WS_EX_CONTROLPARENT, cls.c_str(), Widen932(form.Caption()).c_str(), kWindowStyle,
                            CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  if (!n->hwnd) {
    const DWORD error = GetLastError();  // before the message's text allocates
    throw EOSError("ウィンドウの作成", error);
  }
  // From here on FormProc finds the state and handles messages. Earlier ones, such as WM_CREATE,
  // went to DefWindowProcW.
  SetWindowLongPtrW(n->hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(n.get()));
  form.SetHandle(n->hwnd);
  // Ids follow the layout's order (the field 100, then the buttons), while
  // the windows are created in tab order, which is what Tab follows.
  std::map<const TControl*, int> ids;
  for (const auto& c : form.Controls())
    if (dynamic_cast<TEdit*>(c.get()) || dynamic_cast<TButton*>(c.get())) ids[c.get()] = kFirstControlId + static_cast<int>(ids.size());
  // Creating the windows in tab order makes their z-order the order that GetNextDlgTabItem and
  // IsDialogMessageW follow.
  for (TControl* c : ChildrenInTabOrder(form)) CreateChild(*n, *c, ids[c]);
  Natives()[&form] = std::move(n);
}

// GWLP_USERDATA is cleared before DestroyWindow, so WM_DESTROY goes to DefWindowProcW and neither
// MarkClosed nor PostQuitMessage runs. IsWindow skips a window that is already gone.
void DestroyNativeWindow(TForm& form) {
  auto it = Natives().find(&form);
  if (it == Natives().end()) return;
  if (IsWindow(it->second->hwnd)) {
    SetWindowLongPtrW(it->second->hwnd, GWLP_USERDATA, 0);
    DestroyWindow(it->second->hwnd);
  }
  form.SetHandle(nullptr);
  Natives().erase(it);
}

void CaptionChanged(TForm& form) {
  // Without a handle nothing is done. CreateNativeWindow reads the caption when it makes the
  // window.
  if (form.Handle()) SetWindowTextW(static_cast<HWND>(form.Handle()), Widen932(form.Caption()).c_str());
}

void ControlChanged(TControl& control) {
  HWND h = static_cast<HWND>(control.Handle());
  // Labels and not-yet-created controls have no handle and stop here. Labels are painted from
  // their fields on each WM_PAINT instead.
  if (!h) return;
  if (auto* button = dynamic_cast<TButton*>(&control)) {
    SetWindowTextW(h, Widen932(button->Caption()).c_str());
    EnableWindow(h, button->Enabled());
  } else if (auto* edit = dynamic_cast<TEdit*>(&control)) {
    SetWindowTextW(h, Widen932(edit->Text()).c_str());
    // Paints the new text at once, rather than at the next pass of the message loop.
    UpdateWindow(h);
  }
}

void RunMessageLoop(TForm& form) {
  HWND hwnd = static_cast<HWND>(form.Handle());
  RECT r, work;
  GetWindowRect(hwnd, &r);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int w = r.right - r.left, h = r.bottom - r.top;
  // Centres the window in the work area. A 400-wide window in a work area from 0 to 1920, for
  // example, lands at x = (1920 - 400) / 2 = 760.
  SetWindowPos(hwnd, nullptr, work.left + (work.right - work.left - w) / 2, work.top + (work.bottom - work.top - h) / 2,
               0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  if (HWND first = GetNextDlgTabItem(hwnd, nullptr, FALSE)) SetFocus(first);
  MSG msg;
  // The Closed() test ends the loop after WM_DESTROY. GetMessageW returning 0 for WM_QUIT, or -1,
  // ends it as well.
  while (!form.Closed() && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (IsDialogMessageW(hwnd, &msg)) continue;  // Tab and the access keys
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void CloseWindow(TForm& form) {
  // Posting lets the message loop deliver WM_CLOSE. DefWindowProcW then destroys the window, and
  // WM_DESTROY marks the form closed.
  if (form.Handle()) PostMessageW(static_cast<HWND>(form.Handle()), WM_CLOSE, 0, 0);
}

void ShowBox(const std::string& text, const std::string& caption, BoxKind kind) {
  // Modal to the main window once it is on screen; before that there is none.
  HWND owner = nullptr;
  // If several windows are visible, the last one in the map's order becomes the owner.
  for (const auto& [form, native] : Natives())
    if (IsWindowVisible(native->hwnd)) owner = native->hwnd;
  const UINT icon = kind == BoxKind::Error ? MB_ICONERROR : 0;
  // Without an owner, MB_TASKMODAL disables the thread's other top-level windows while the box is
  // up.
  MessageBoxW(owner, Widen932(text).c_str(), Widen932(caption).c_str(), MB_OK | icon | (owner ? 0 : MB_TASKMODAL));
}

}  // namespace backend
