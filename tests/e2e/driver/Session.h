// What the steps of one run share: the installer process and the windows found so far.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "AnswerProbe.h"
#include "Process.h"

namespace driver {

struct Session {
  ChildProcess child;
  std::wstring windowClass = L"TFormMain";
  DWORD timeoutMs = 10000;
  HWND window = nullptr;  // the main window, once a `window` step found it
  HWND box = nullptr;     // the dialog box a `box` step found, until it is pressed away
  std::vector<ScopedFileHandle> held;  // files a `hold-open` step keeps open
  std::unique_ptr<AnswerProbe> probe;               // from a `probe-answers` step to its `probe-report`
};

struct Outcome {
  bool ok;
  std::string detail;
};

inline Outcome Pass(std::string detail = {}) { return {true, std::move(detail)}; }
inline Outcome Fail(std::string detail) { return {false, std::move(detail)}; }

using Arguments = std::vector<std::wstring>;

struct StepKind {
  const char* name;
  int arity;
  const char* usage;
  Outcome (*run)(Session&, const Arguments&);
};

const std::vector<StepKind>& StepKinds();
const StepKind* FindStepKind(const std::wstring& name);

// The state of every window of the installer, for the log of a failed run.
void DumpState(const Session& session);

}  // namespace driver
