#include "Process.h"

#include "Text.h"

namespace driver {

bool ChildProcess::Start(const std::wstring& exe, const std::wstring& workingDir, std::string* error) {
  std::wstring commandLine = L"\"" + exe + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // Wine now and then refuses to start a process with ERROR_INTERNAL_ERROR
  // before anything of the program runs (seen once in a whole CI run, the
  // same case passing when run again): that is tried again, nothing else.
  DWORD failure = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       workingDir.empty() ? nullptr : workingDir.c_str(), &startup, &info)) {
      failure = ERROR_SUCCESS;
      break;
    }
    failure = GetLastError();
    if (failure != ERROR_INTERNAL_ERROR) break;
    Sleep(500);
  }
  if (failure != ERROR_SUCCESS) {
    *error = "CreateProcessW(" + Utf8(exe) + ") failed with error " + std::to_string(failure);
    return false;
  }
  process_.Reset(info.hProcess);
  thread_.Reset(info.hThread);
  id_ = info.dwProcessId;
  return true;
}

bool ChildProcess::Running() const {
  return Started() && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT;
}

bool ChildProcess::WaitForExit(DWORD milliseconds, DWORD* code) const {
  if (WaitForSingleObject(process_.Get(), milliseconds) != WAIT_OBJECT_0) return false;
  GetExitCodeProcess(process_.Get(), code);
  return true;
}

void ChildProcess::Terminate() const {
  if (!Running()) return;
  TerminateProcess(process_.Get(), 0xDEAD);
  WaitForSingleObject(process_.Get(), 5000);
}

void ChildProcess::WaitUntilIdle(DWORD milliseconds) const {
  WaitForInputIdle(process_.Get(), milliseconds);
}

}  // namespace driver
