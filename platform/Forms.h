// The window, its controls and actions, the application object and the
// message boxes: a model that the program's logic drives, drawn by the backend
// (a real Win32 window, or the headless window of the native tests).
#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/BusyWork.h"
#include "platform/Exceptions.h"
#include "platform/Graphics.h"

class TForm;
class TButton;

using TNotifyEvent = std::function<void()>;

enum TCursor { crDefault, crHandPoint };

struct TBounds {
  int Left, Top, Width, Height;
};

class TControl {
public:
  TControl(TForm& owner, std::string name, TBounds bounds);
  virtual ~TControl() = default;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  const std::string& Name() const { return FName; }
  const TBounds& Bounds() const { return FBounds; }
  TForm& Owner() const { return FOwner; }
  // The window's font unless the control has one of its own.
  const TFont& Font() const;
  void SetFont(const TFont& font) { FOwnFont = std::make_unique<TFont>(font); }

  void* Handle() const { return FHandle; }  // the backend's native object, if any
  void SetHandle(void* h) { FHandle = h; }

private:
  TForm& FOwner;
  std::string FName;
  TBounds FBounds;
  std::unique_ptr<TFont> FOwnFont;
  void* FHandle = nullptr;
};

// A caption, an enabled state and a handler; bound buttons mirror the first two.
class TAction {
public:
  TAction(std::string name, std::string caption, bool enabled, TNotifyEvent onExecute)
      : FName(std::move(name)), FCaption(std::move(caption)), FEnabled(enabled), FOnExecute(std::move(onExecute)) {}
  const std::string& Name() const { return FName; }
  const std::string& Caption() const { return FCaption; }
  bool Enabled() const { return FEnabled; }
  void SetCaption(const std::string& caption);
  void SetEnabled(bool enabled);
  // Runs the handler only while the action is enabled; true when it ran.
  bool Execute();
  void Bind(TButton& button) { FClients.push_back(&button); }

private:
  std::string FName, FCaption;
  bool FEnabled;
  TNotifyEvent FOnExecute;
  std::vector<TButton*> FClients;
};

// Drawn by the window itself, over its background.
class TLabel : public TControl {
public:
  TLabel(TForm& owner, std::string name, TBounds bounds, std::string caption)
      : TControl(owner, std::move(name), bounds), FCaption(std::move(caption)) {}
  const std::string& Caption() const { return FCaption; }
  TCursor Cursor = crDefault;
  TNotifyEvent OnClick;

private:
  std::string FCaption;
};

class TEdit : public TControl {
public:
  TEdit(TForm& owner, std::string name, TBounds bounds, int tabOrder)
      : TControl(owner, std::move(name), bounds), FTabOrder(tabOrder) {}
  const std::string& Text() const { return FText; }
  // Replaces the text and shows it at once.
  void SetText(const std::string& text);
  bool ReadOnly = true;
  TColor Color = clInfoBk;
  int TabOrder() const { return FTabOrder; }

private:
  std::string FText;
  int FTabOrder;
};

class TButton : public TControl {
public:
  TButton(TForm& owner, std::string name, TBounds bounds, int tabOrder, TAction& action);
  TAction& Action() const { return FAction; }
  const std::string& Caption() const { return FAction.Caption(); }
  bool Enabled() const { return FAction.Enabled(); }
  int TabOrder() const { return FTabOrder; }
  void Click() { FAction.Execute(); }

private:
  TAction& FAction;
  int FTabOrder;
};

// Where a paint handler draws.
class TCanvas {
public:
  virtual ~TCanvas() = default;
  virtual void Draw(int x, int y, const TBitmap& picture) = 0;
};

class TForm {
public:
  TForm(std::string caption, int clientWidth, int clientHeight, TFont font);
  virtual ~TForm();
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& caption);
  int ClientWidth() const { return FClientWidth; }
  int ClientHeight() const { return FClientHeight; }
  const TFont& Font() const { return FFont; }
  TColor Color = clBtnFace;
  std::string ClassName = "TForm";  // the native window class

  // The layout: the form owns its controls; creation order is kept.
  template <class T, class... Args>
  T& Add(Args&&... args) {
    auto control = std::make_unique<T>(*this, std::forward<Args>(args)...);
    T& ref = *control;
    FControls.push_back(std::move(control));
    return ref;
  }
  const std::vector<std::unique_ptr<TControl>>& Controls() const { return FControls; }

  void* Handle() const { return FHandle; }
  void SetHandle(void* h) { FHandle = h; }
  void Close();
  bool Closed() const { return FClosed; }
  void MarkClosed() { FClosed = true; }

  // Called by the backend.
  void Paint(TCanvas& canvas) {
    if (OnPaint) OnPaint(canvas);
  }

  TNotifyEvent OnCreate;
  std::function<void(TCanvas&)> OnPaint;

private:
  std::string FCaption;
  int FClientWidth, FClientHeight;
  TFont FFont;
  std::vector<std::unique_ptr<TControl>> FControls;
  void* FHandle = nullptr;
  bool FClosed = false;
};

class TApplication {
public:
  void Initialize();
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& title) { FTitle = title; }

  // Constructs the form, runs its creation handler (an error there goes to
  // HandleException and the window still opens), then creates its window.
  template <class T>
  void CreateForm(T*& ref) {
    auto form = std::make_unique<T>();
    ref = form.get();
    AdoptForm(std::move(form));
  }
  void Run();
  TForm* MainForm() const { return FMainForm.get(); }
  // Destroys the main window and everything it owns: at the end of the run,
  // while the backend and the heap are certainly still there.
  void DestroyMainForm() { FMainForm.reset(); }

  // The standard error display: a modal box with an error icon, captioned
  // with the title, showing the message.
  void ShowException(const Exception& e);
  void HandleException(std::exception_ptr e);
  // Names errors that are not of the Exception family; empty if unknown.
  std::function<std::string(std::exception_ptr)> DescribeForeignError;

private:
  void AdoptForm(std::unique_ptr<TForm> form);
  std::string FTitle;
  std::unique_ptr<TForm> FMainForm;
};

extern TApplication* Application;

// A modal box with the text, one OK button and no icon, captioned with the
// application title. A line feed starts a new line.
void ShowMessage(const std::string& text);

// Runs a handler the way the message dispatch does: an error is handed to
// the application's error handling and goes no further.
void DispatchEvent(const TNotifyEvent& handler);
