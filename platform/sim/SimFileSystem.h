// The simulated machine's files: an in-memory tree with Windows path rules
// (case-insensitive names, "\" between them, the current folder for relative
// paths), hard links, and a power switch that a test can cut after any file
// operation.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sim {

struct SimEntry {
  bool folder = false;
  std::string bytes;
  bool readOnly = false;
  bool hidden = false;
  std::string access;       // stands for the file's security descriptor
  bool lockedOpen = false;  // held open without sharing by another program
  bool denyWrite = false;   // a folder this user may not write into
  bool reparse = false;     // a symbolic link or junction
  uint64_t id = 0;          // the same for every name of one file
};

void ClearFiles();
void AddFolder(const std::string& path);  // creates the parents too
void AddFile(const std::string& path, const std::string& bytes);
// A second name for the file at existing; false when there is none, or the
// name is taken.
bool LinkEntry(const std::string& existing, const std::string& name);
SimEntry* FindEntry(const std::string& path);
// The names (as written) of everything directly in a folder.
std::vector<std::string> Children(const std::string& folder);
bool RemoveEntry(const std::string& path);
// Whether anything lies in the folder at path.
bool HoldsAnything(const std::string& path);
void SetCurrentFolder(const std::string& path);  // default "C:\\"
std::string CurrentFolder();
// Full path as stored, with upper-cased key used for lookups.
std::string FullPath(const std::string& path);
// Every entry below (and including) a folder, keyed by full path: for
// comparing a folder before and after an operation.
std::map<std::string, SimEntry> Snapshot();
// Bytes free on the simulated disk; writing beyond it fails with "disk full".
void SetFreeSpace(long long bytes);  // negative: unlimited
long long FreeSpace();

// Equal content and attributes; which file a name stands for is not compared.
bool operator==(const SimEntry& a, const SimEntry& b);

// Called before each rename, so a test can change the world between the
// writing of the new files and their swap (another program opening a
// target); answering false makes that rename fail.
void SetBeforeRename(std::function<bool(const std::string& from, const std::string& to)> hook);
bool AllowRename(const std::string& from, const std::string& to);  // for the simulated file operations

// How often a file's state was asked for: the cost of a patch in look-ups.
void CountQuery();
long long QueryCount();

// Every simulated file operation counts itself here first. After the given
// number of them the power is cut: each further one raises PowerCut, and
// nothing changes any more until the power is back (negative: never cut).
struct PowerCut {};
void CutPowerAfter(long long operations);
void FileOperation();
long long FileOperationCount();

// Whether the volume can be flushed as a whole (an elevated program on a local
// disk), and every flush made, in order: a file's path, or "volume".
void SetVolumeFlushes(bool possible);
bool VolumeFlushes();
void NoteFlush(const std::string& what);
const std::vector<std::string>& Flushes();

// Whether the volume keeps a second name for a file (NTFS does, FAT does not).
void SetHardLinks(bool supported);
bool HardLinks();

}  // namespace sim
