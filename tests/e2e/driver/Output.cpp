/*
 * Writes report lines to stdout with a flush after each, and reads stdin one byte at a time up to
 * a newline, dropping what it reads.
 */
#include "Output.h"

#include <windows.h>

namespace driver {

void WriteLine(const std::string& utf8) {
  std::string line = utf8 + "\n";
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  FlushFileBuffers(out);
}

void ReadLine() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  char c = 0;
  DWORD got = 0;
  while (ReadFile(in, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
  }
}

}  // namespace driver
