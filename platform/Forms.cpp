/*
 * Implements the window model: controls, actions, forms and the one application object, each
 * passing visible changes on to the backend. An action keeps the addresses of the buttons bound to
 * it and tells the backend about each one when its caption or enabled state changes. The
 * application owns the main form: adopting it runs OnCreate before the native window exists, and
 * Run hands the form to the backend's message loop. Errors thrown by handlers reach
 * HandleException, which shows the message of an Exception and asks DescribeForeignError to name
 * any other error.
 */
#include "platform/Forms.h"

#include "platform/FormsBackend.h"

namespace {
TApplication TheApplication;
}
// The global pointer always refers to the one file-local application object.
TApplication* Application = &TheApplication;

TControl::TControl(TForm& owner, std::string name, TBounds bounds)
    : FOwner(owner), FName(std::move(name)), FBounds(bounds) {}

// The owner's font is read on every call, not copied when the control is made.
const TFont& TControl::Font() const { return FOwnFont ? *FOwnFont : FOwner.Font(); }

void TAction::SetCaption(const std::string& caption) {
  FCaption = caption;
  // Each bound button reads its caption from this action, so refreshing it is enough to show the
  // new value.
  for (TButton* b : FClients) backend::ControlChanged(*b);
}

void TAction::SetEnabled(bool enabled) {
  FEnabled = enabled;
  for (TButton* b : FClients) backend::ControlChanged(*b);
}

bool TAction::Execute() {
  // A disabled action, or one without a handler, does nothing and reports false.
  if (!FEnabled || !FOnExecute) return false;
  FOnExecute();
  return true;
}

void TEdit::SetText(const std::string& text) {
  FText = text;
  backend::ControlChanged(*this);
}

TButton::TButton(TForm& owner, std::string name, TBounds bounds, int tabOrder, TAction& action)
    : TControl(owner, std::move(name), bounds), FAction(action), FTabOrder(tabOrder) {
  // The action keeps this button's address so that later caption and enabled changes reach it.
  action.Bind(*this);
}

TForm::TForm(std::string caption, int clientWidth, int clientHeight, TFont font)
    : FCaption(std::move(caption)), FClientWidth(clientWidth), FClientHeight(clientHeight), FFont(std::move(font)) {}

// Runs in the destructor body, so the native window goes before the controls that the form owns
// are destroyed.
TForm::~TForm() { backend::DestroyNativeWindow(*this); }

void TForm::SetCaption(const std::string& caption) {
  FCaption = caption;
  backend::CaptionChanged(*this);
}

void TForm::Close() {
  FClosed = true;
  backend::CloseWindow(*this);
}

void TApplication::Initialize() {}

void TApplication::AdoptForm(std::unique_ptr<TForm> form) {
  // The reference is taken before the move, so it still reaches the form once FMainForm owns it.
  TForm& f = *form;
  FMainForm = std::move(form);
  // OnCreate runs before the native window exists, and DispatchEvent stops its errors, so window
  // creation always follows.
  DispatchEvent(f.OnCreate);
  backend::CreateNativeWindow(f);
}

void TApplication::Run() {
  // Without a main form, Run returns at once.
  if (FMainForm) backend::RunMessageLoop(*FMainForm);
}

void TApplication::ShowException(const Exception& e) {
  backend::ShowBox(e.Message(), FTitle, backend::BoxKind::Error);
}

void TApplication::HandleException(std::exception_ptr e) {
  try {
    // Rethrowing is how the error is sorted into an Exception or some other type.
    std::rethrow_exception(e);
  } catch (const Exception& ex) {
    ShowException(ex);
  } catch (...) {
    // When there is no describer, or it gives empty text, a fixed fallback text is shown.
    std::string name = DescribeForeignError ? DescribeForeignError(e) : std::string();
    if (name.empty()) name = "不明なエラーが発生しました";
    backend::ShowBox(name, FTitle, backend::BoxKind::Error);
  }
}

void ShowMessage(const std::string& text) { backend::ShowBox(text, Application->Title(), backend::BoxKind::Message); }

void DispatchEvent(const TNotifyEvent& handler) {
  if (!handler) return;
  try {
    handler();
  } catch (...) {
    // The error is reported here and not rethrown.
    Application->HandleException(std::current_exception());
  }
}
