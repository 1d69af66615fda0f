// Writes every file of a folder into another, as plainly as Windows allows: each
// one created (or truncated) with CreateFileW, written with one WriteFile, closed.
// No temporary file, no flush, no check: what any program that overwrites files
// in place costs, and the yardstick an installer of the same files is held to.
// The files are read before the clock starts, so only the writing is timed.
//
// usage: plain_writer SOURCE-FOLDER TARGET-FOLDER   (prints "wrote N files in X ms")
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/Handles.h"

namespace {

struct File {
  std::wstring name;
  std::string data;
};

bool ReadWhole(const std::wstring& path, std::string* data) {
  const ScopedFileHandle file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return false;
  LARGE_INTEGER size{};
  DWORD got = 0;
  if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart >= (1 << 30)) return false;
  data->resize(static_cast<size_t>(size.QuadPart));
  return ReadFile(file.Get(), data->data(), static_cast<DWORD>(data->size()), &got, nullptr) && got == data->size();
}

bool ReadAll(const std::wstring& folder, std::vector<File>* files) {
  WIN32_FIND_DATAW found;
  const ScopedFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &found));
  if (!find) return false;
  bool ok = true;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    files->push_back({found.cFileName, {}});
    ok = ReadWhole(folder + L"\\" + found.cFileName, &files->back().data);
  } while (ok && FindNextFileW(find.Get(), &found));
  return ok;
}

// Closed by hand: the close is part of what is timed, and may fail.
bool WriteWhole(const std::wstring& path, const std::string& data) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  const bool ok = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &put, nullptr) && put == data.size();
  return CloseHandle(file) && ok;
}

double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: plain_writer SOURCE-FOLDER TARGET-FOLDER\n");
    return 2;
  }
  std::vector<File> files;
  if (!ReadAll(argv[1], &files)) {
    std::fprintf(stderr, "plain_writer: cannot read the source folder (error %lu)\n", GetLastError());
    return 1;
  }
  LARGE_INTEGER start{}, end{};
  QueryPerformanceCounter(&start);
  for (const File& file : files) {
    if (!WriteWhole(std::wstring(argv[2]) + L"\\" + file.name, file.data)) {
      std::fprintf(stderr, "plain_writer: cannot write %ls (error %lu)\n", file.name.c_str(), GetLastError());
      return 1;
    }
  }
  QueryPerformanceCounter(&end);
  std::printf("wrote %zu files in %.1f ms\n", files.size(), Milliseconds(start, end));
  return 0;
}
