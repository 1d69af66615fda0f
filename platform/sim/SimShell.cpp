/*
 * A process-wide Shell record holds the simulated special folders, environment variables, the
 * expansion failure switch, the buffer sizes asked for and whether a link object can be made. The
 * sim functions set it for tests, and ClearShell resets it along with the COM counts.
 * ShellFolderPath and ExpandEnvironmentText answer from it. TShellLink reads shortcut files from
 * the simulated file system: bytes that begin with kLinkMagic, with the stored target after the
 * mark. Each TLinkObject bumps the created count when made and the released count when destroyed.
 */
#include "platform/sim/SimShell.h"

#include <cstring>
#include <map>

#include "platform/Shell.h"
#include "platform/SysUtils.h"
#include "platform/sim/SimCom.h"
#include "platform/sim/SimFileSystem.h"

namespace {

// What a simulated shortcut file begins with; the target follows, or for a
// target beyond code page 932 this mark, which no stored path (a text ended
// by its first NUL) can begin with.
const std::string kLinkMagic("L\0\0\0SIMLINK", 11);
const std::string kBeyondCp932 = std::string(1, '\0') + "beyond code page 932";

struct NameLess {
  bool operator()(const std::string& a, const std::string& b) const { return AnsiCompareText(a, b) < 0; }
};

struct Shell {
  std::map<int, std::string> folders;
  std::map<std::string, std::string, NameLess> variables;
  bool expansionFails = false;
  std::vector<uint32_t> expansionSizes;
  bool linkAvailable = true;
};

Shell& TheShell() {
  static Shell s;
  return s;
}

// %NAME% becomes the variable's value; a reference to an unknown variable,
// and a "%" without a partner, stay as written.
std::string Expand(const std::string& source) {
  std::string out;
  size_t pos = 0;
  while (pos < source.size()) {
    const size_t open = source.find('%', pos);
    const size_t close = open == std::string::npos ? open : source.find('%', open + 1);
    if (close == std::string::npos) break;
    out.append(source, pos, open - pos);
    auto it = TheShell().variables.find(source.substr(open + 1, close - open - 1));
    if (it != TheShell().variables.end()) {
      out += it->second;
      pos = close + 1;
    } else {
      // Only the opening "%" is kept, and the scan restarts just after it, so the closing one can
      // open the next reference: "%NO%HOME%" with HOME=h gives "%NOh".
      out += '%';
      pos = open + 1;
    }
  }
  out.append(source, pos, std::string::npos);
  return out;
}

}  // namespace

namespace sim {

void ClearShell() {
  TheShell() = Shell();
  ClearCom();
}
void SetShellFolder(int csidl, const std::string& path) { TheShell().folders[csidl] = path; }
void RemoveShellFolder(int csidl) { TheShell().folders.erase(csidl); }
void SetEnvironmentVariable(const std::string& name, const std::string& value) {
  TheShell().variables[name] = value;
}
void SetExpansionFails(bool fails) { TheShell().expansionFails = fails; }
const std::vector<uint32_t>& ExpansionBufferSizes() { return TheShell().expansionSizes; }
void AddShortcut(const std::string& path, const std::string& target) { AddFile(path, kLinkMagic + target); }
void AddShortcutBeyondCp932(const std::string& path) { AddFile(path, kLinkMagic + kBeyondCp932); }
void SetLinkObjectAvailable(bool available) { TheShell().linkAvailable = available; }

}  // namespace sim

bool ShellFolderPath(int folder, std::string& path) {
  auto it = TheShell().folders.find(folder);
  if (it == TheShell().folders.end()) return false;
  path = it->second;
  return true;
}

uint32_t ExpandEnvironmentText(const std::string& source, char* buffer, uint32_t size) {
  // Every call records its size, including calls that fail or find the buffer too small.
  TheShell().expansionSizes.push_back(size);
  if (TheShell().expansionFails) return 0;
  const std::string expanded = Expand(source);
  // The count includes the NUL. When it exceeds size, nothing is written, but the count is still
  // returned: "abc" with size 3 returns 4 and leaves the buffer untouched.
  const uint32_t needed = static_cast<uint32_t>(expanded.size() + 1);
  if (needed <= size) std::memcpy(buffer, expanded.c_str(), needed);
  return needed;
}

struct TShellLink::TLinkObject {
  TLinkObject() { ++sim::ComCallRecord().linksCreated; }
  ~TLinkObject() { ++sim::ComCallRecord().linksReleased; }
  TLinkObject(const TLinkObject&) = delete;
  TLinkObject& operator=(const TLinkObject&) = delete;
  bool loaded = false;
  std::string target;
};

TShellLink::TShellLink() {
  // Without the object FLink stays null, so LoadFromFile fails.
  if (TheShell().linkAvailable) FLink = std::make_unique<TLinkObject>();
}
TShellLink::~TShellLink() = default;

bool TShellLink::LoadFromFile(const std::string& path, uint32_t mode) {
  // The mode is recorded before any check, so failed loads are counted too.
  sim::ComCallRecord().loadModes.push_back(mode);
  const sim::SimEntry* e = sim::FindEntry(path);
  if (!FLink || !e || e->folder || e->bytes.compare(0, kLinkMagic.size(), kLinkMagic) != 0) return false;
  FLink->loaded = true;
  FLink->target = e->bytes.substr(kLinkMagic.size());
  return true;
}

bool TShellLink::GetPath(std::string& target) {
  // If no object exists or nothing was loaded, the stored target is empty and GetPath still
  // succeeds with it.
  const std::string stored = FLink && FLink->loaded ? FLink->target : std::string();
  if (stored == kBeyondCp932) return false;
  target = stored;
  return true;
}
