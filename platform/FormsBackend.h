// What the window model needs of a backend: platform/win32 draws real windows,
// platform/sim keeps a headless record for the tests.
#pragma once
#include <string>

class TForm;
class TControl;

namespace backend {

enum class BoxKind { Message, Error };

void CreateNativeWindow(TForm& form);
void DestroyNativeWindow(TForm& form);
void CaptionChanged(TForm& form);
void ControlChanged(TControl& control);  // text, caption or enabled state
void RunMessageLoop(TForm& form);        // shows the window centred; returns when it has closed
void CloseWindow(TForm& form);
void ShowBox(const std::string& text, const std::string& caption, BoxKind kind);

}  // namespace backend
