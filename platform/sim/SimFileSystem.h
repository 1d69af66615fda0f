// The simulated machine's files: an in-memory tree with Windows path rules
// (case-insensitive names, "\" between them, the current folder for relative paths).
#pragma once
#include <functional>
#include <map>
#include <string>

namespace sim {

struct SimEntry {
  bool folder = false;
  std::string bytes;
  bool readOnly = false;
  bool lockedOpen = false;  // held open without sharing by another program
  bool denyWrite = false;   // a folder this user may not write into
};

void ClearFiles();
void AddFolder(const std::string& path);  // creates the parents too
void AddFile(const std::string& path, const std::string& bytes);
SimEntry* FindEntry(const std::string& path);
bool RemoveEntry(const std::string& path);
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

bool operator==(const SimEntry& a, const SimEntry& b);

// Called before each rename, so a test can change the world between the
// writing of the new files and their swap (another program opening a
// target); answering false makes that rename fail.
void SetBeforeRename(std::function<bool(const std::string& from, const std::string& to)> hook);
bool AllowRename(const std::string& from, const std::string& to);  // for the simulated file operations

// How often a file's state was asked for: the cost of a patch in look-ups.
void CountQuery();
long long QueryCount();

}  // namespace sim
