// A stub for the packer's round trip under Wine: it looks up its own
// resources the way the installer does and compares them with the files they
// were packed from. Its one argument names a list of checks, one per line,
// fields separated by TABs:
//
//   same    TYPE NAME FILE   the resource exists and holds exactly FILE's bytes
//   absent  TYPE NAME        there is no such resource
//   stub                     the installer's own resources survived: the icon
//                            group "MAINICON", version block 1, manifest 1
//   checksum                 the header's checksum is the one Windows computes
//
// It prints one line per failed check and exits 0 when all of them pass.
#include <windows.h>
#include <imagehlp.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Resources.h"

namespace {

int failures = 0;

void Fail(const std::string& what) {
  std::printf("FAIL %s\n", what.c_str());
  ++failures;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
  return fields;
}

bool ReadFileBytes(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Through the installer's own resource access.
void CheckSame(const std::string& type, const std::string& name, const std::string& file) {
  const void* data = nullptr;
  size_t size = 0;
  std::string expected;
  if (!ReadFileBytes(file, expected)) return Fail("cannot read " + file);
  if (!FindModuleResource(name, type, &data, &size))
    return Fail(type + "/" + name + " not found (error " + std::to_string(GetLastError()) + ")");
  if (size != expected.size() || expected.compare(0, size, static_cast<const char*>(data), size) != 0)
    Fail(type + "/" + name + ": " + std::to_string(size) + " bytes differ from " + file + " (" +
         std::to_string(expected.size()) + " bytes)");
}

void CheckAbsent(const std::string& type, const std::string& name) {
  const void* data = nullptr;
  size_t size = 0;
  if (FindModuleResource(name, type, &data, &size)) Fail(type + "/" + name + " should be gone");
}

void CheckStubResources() {
  if (!FindResourceW(nullptr, L"MAINICON", MAKEINTRESOURCEW(14))) Fail("icon group MAINICON missing");
  if (!FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16))) Fail("version block missing");
  if (!FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) Fail("manifest missing");
  DWORD versionHandle = 0;
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (GetFileVersionInfoSizeW(self, &versionHandle) == 0) Fail("the version block cannot be read");
}

void CheckChecksum() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  DWORD header = 0, computed = 0;
  const DWORD r = MapFileAndCheckSumW(self, &header, &computed);
  if (r != CHECKSUM_SUCCESS) return Fail("MapFileAndCheckSum failed: " + std::to_string(r));
  if (header != computed) {
    char text[96];
    std::snprintf(text, sizeof text, "checksum in header %08lX, computed %08lX", header, computed);
    Fail(text);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: ResourceProbe <checks>\n");
    return 2;
  }
  std::ifstream list(argv[1]);
  if (!list) {
    std::printf("cannot read %s\n", argv[1]);
    return 2;
  }
  int checks = 0;
  for (std::string line; std::getline(list, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> f = Fields(line);
    if (f.empty()) continue;
    ++checks;
    if (f[0] == "same" && f.size() == 4) CheckSame(f[1], f[2], f[3]);
    else if (f[0] == "absent" && f.size() == 3) CheckAbsent(f[1], f[2]);
    else if (f[0] == "stub") CheckStubResources();
    else if (f[0] == "checksum") CheckChecksum();
    else Fail("bad check line: " + line);
  }
  std::printf("%d checks, %d failed\n", checks, failures);
  return failures == 0 ? 0 : 1;
}
