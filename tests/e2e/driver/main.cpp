// e2e driver: starts the installer and drives it through its windows, step by step,
// the way a user would, and reports what it saw.
//
//   driver.exe [--cwd DIR] [--timeout SECONDS] [--class NAME] INSTALLER STEP...
//   driver.exe --make-shortcut programs|common-programs RELATIVE-LNK TARGET
//   driver.exe --make-folder PATH
//
// Each step is a word followed by its arguments (see StepKinds, or run without
// arguments). The run stops at the first failing step, prints every window of the
// installer, ends the installer and exits with 1. Exit code 0: every step passed;
// 2: the command line is wrong or the installer did not start.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "Folder.h"
#include "Output.h"
#include "Session.h"
#include "Shortcut.h"
#include "Text.h"

namespace driver {
namespace {

struct PlannedStep {
  const StepKind* kind;
  Arguments arguments;
};

struct Plan {
  std::wstring installer;
  std::wstring workingDir;
  std::vector<PlannedStep> steps;
};

void PrintUsage() {
  WriteLine("usage: driver.exe [--cwd DIR] [--timeout SECONDS] [--class NAME] INSTALLER STEP...");
  WriteLine("       driver.exe --make-shortcut programs|common-programs RELATIVE-LNK TARGET");
  WriteLine("       driver.exe --make-folder PATH");
  WriteLine("texts: @utf8-file | @932:cp932-file | ASCII with \\uXXXX \\n \\t \\\\");
  WriteLine("steps:");
  for (const StepKind& kind : StepKinds()) WriteLine(std::string("  ") + kind.name + "  " + kind.usage);
}

std::vector<std::wstring> CommandLineArguments() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  const ScopedLocalMemory owned(argv);
  std::vector<std::wstring> arguments;
  for (int i = 1; argv && i < count; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

bool ParseOptions(const std::vector<std::wstring>& args, size_t* next, Plan* plan, Session* session,
                  std::string* error) {
  while (*next < args.size() && args[*next].compare(0, 2, L"--") == 0) {
    const std::wstring& option = args[*next];
    if (*next + 1 >= args.size()) {
      *error = Utf8(option) + " needs a value";
      return false;
    }
    const std::wstring& value = args[*next + 1];
    if (option == L"--cwd") {
      plan->workingDir = value;
    } else if (option == L"--timeout") {
      session->timeoutMs = static_cast<DWORD>(_wtoi(value.c_str())) * 1000;
    } else if (option == L"--class") {
      session->windowClass = value;
    } else {
      *error = "unknown option " + Utf8(option);
      return false;
    }
    *next += 2;
  }
  return true;
}

bool ParsePlan(const std::vector<std::wstring>& args, Plan* plan, Session* session, std::string* error) {
  size_t next = 0;
  if (!ParseOptions(args, &next, plan, session, error)) return false;
  if (next >= args.size()) {
    *error = "no installer given";
    return false;
  }
  plan->installer = args[next++];
  while (next < args.size()) {
    const StepKind* kind = FindStepKind(args[next]);
    if (!kind) {
      *error = "unknown step " + Quote(args[next]);
      return false;
    }
    if (next + 1 + static_cast<size_t>(kind->arity) > args.size()) {
      *error = std::string("step ") + kind->name + " needs " + std::to_string(kind->arity) + " argument(s)";
      return false;
    }
    PlannedStep step{kind, Arguments(args.begin() + static_cast<long>(next) + 1,
                                     args.begin() + static_cast<long>(next) + 1 + kind->arity)};
    plan->steps.push_back(step);
    next += 1 + static_cast<size_t>(kind->arity);
  }
  return true;
}

// Texts read from files are shown by their content: the file names are temporary.
std::string StepLabel(const PlannedStep& step) {
  std::string label = step.kind->name;
  for (const std::wstring& argument : step.arguments) {
    std::wstring text;
    std::string ignored;
    bool fromFile = !argument.empty() && argument[0] == L'@' && ParseTextArgument(argument, &text, &ignored);
    label += " " + Quote(fromFile ? text : argument);
  }
  return label;
}

int Run(const Plan& plan, Session& session) {
  std::string error;
  if (!session.child.Start(plan.installer, plan.workingDir, &error)) {
    WriteLine("FAIL start: " + error);
    return 2;
  }
  WriteLine("START pid=" + std::to_string(session.child.Id()) + " acp=" + std::to_string(GetACP()));
  for (const PlannedStep& step : plan.steps) {
    Outcome outcome = step.kind->run(session, step.arguments);
    if (!outcome.ok) {
      WriteLine("FAIL " + StepLabel(step) + ": " + outcome.detail);
      DumpState(session);
      session.child.Terminate();
      WriteLine("DONE fail");
      return 1;
    }
    WriteLine("ok   " + StepLabel(step) + (outcome.detail.empty() ? "" : " -> " + outcome.detail));
  }
  if (session.child.Running()) {
    session.child.Terminate();
    WriteLine("     installer still running after the last step: ended");
  }
  WriteLine("DONE pass");
  return 0;
}

// Set-up for detection: a shortcut where the product's set-up would have put it.
int MakeShortcut(const std::vector<std::wstring>& args) {
  std::wstring relative, target;
  std::string error;
  if (args.size() != 4) {
    WriteLine("usage error: --make-shortcut takes a folder kind, a relative path and a target");
    return 2;
  }
  if (!ParseTextArgument(args[2], &relative, &error) || !ParseTextArgument(args[3], &target, &error) ||
      !MakeProgramsShortcut(args[1], relative, target, &error)) {
    WriteLine("FAIL make-shortcut: " + error);
    return 1;
  }
  WriteLine("ok   shortcut " + Quote(relative) + " -> " + Quote(target));
  return 0;
}

// Set-up for the folder browser: a folder the shell knows of.
int MakeFolderCommand(const std::vector<std::wstring>& args) {
  std::wstring path;
  std::string error;
  if (args.size() != 2) {
    WriteLine("usage error: --make-folder takes a path");
    return 2;
  }
  if (!ParseTextArgument(args[1], &path, &error) || !MakeFolder(path, &error)) {
    WriteLine("FAIL make-folder: " + error);
    return 1;
  }
  WriteLine("ok   folder " + Quote(path));
  return 0;
}

}  // namespace
}  // namespace driver

int main() {
  using namespace driver;
  std::vector<std::wstring> args = CommandLineArguments();
  Plan plan;
  Session session;
  std::string error;
  if (args.empty()) {
    PrintUsage();
    return 2;
  }
  if (args[0] == L"--make-shortcut") return MakeShortcut(args);
  if (args[0] == L"--make-folder") return MakeFolderCommand(args);
  if (!ParsePlan(args, &plan, &session, &error)) {
    WriteLine("usage error: " + error);
    PrintUsage();
    return 2;
  }
  return Run(plan, session);
}
