// The simulated machine's files: a tree of folders per drive with Windows
// path rules (case-insensitive names, "\" between them, the current folder
// for relative paths), hard links, junctions that a path leads through, open
// folders that nobody can rename or remove, and a power switch that a test
// can cut after any file operation.
//
// Two kinds of caller: the simulated file operations of the program
// (SimFileOps.cpp, which reach files through folders they hold), and tests,
// which set up the world by path and act as other programs would: an
// ordinary user's program (User*) is refused what Windows refuses it.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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
  std::string linkTarget;   // where a path through the link leads
  bool ownersOnly = false;  // a folder only administrators may change
  // What its security descriptor says of who may change it (Guard).
  std::string owner = "Administrators";
  bool protectedRights = false;
  std::vector<std::string> writers{"SYSTEM", "Administrators"};
  uint64_t id = 0;          // the same for every name of one file
  uint64_t slot = 0;        // the folder entry it was last put in, where numbers follow it

  // What the tree and the program's open folders keep; not part of what a
  // folder holds as seen from outside (Snapshot leaves it out).
  std::map<std::string, std::pair<std::string, std::shared_ptr<SimEntry>>> children;  // key -> name, entry
  SimEntry* parent = nullptr;  // of a folder
  std::string name;            // of a folder, in its parent
  int held = 0;                // open without letting anything rename or remove it
  bool exclusive = false;      // held by a patch run
  int readers = 0;             // held open to be read, so that nobody may write it
  int links = 0;               // names in folders
};
using EntryRef = std::shared_ptr<SimEntry>;

void ClearFiles();
void AddFolder(const std::string& path);  // creates the parents too
void AddFile(const std::string& path, const std::string& bytes);
// A junction at path that leads to target, a folder's full path.
void AddLink(const std::string& path, const std::string& target);
// A second name for the file at existing; false when there is none, or the
// name is taken.
bool LinkEntry(const std::string& existing, const std::string& name);
// The entry a path names, through every junction on the way but not one at
// its end; null when there is none.
SimEntry* FindEntry(const std::string& path);
EntryRef FindRef(const std::string& path);
// The names (as written) of everything directly in a folder.
std::vector<std::string> Children(const std::string& folder);
bool RemoveEntry(const std::string& path);
// Whether anything lies in the folder at path.
bool HoldsAnything(const std::string& path);
void SetCurrentFolder(const std::string& path);  // default "C:\\"
std::string CurrentFolder();
// Full path as stored, with upper-cased key used for lookups.
std::string FullPath(const std::string& path);
// Every entry below the drives' roots, keyed by full path, links not
// followed: for comparing the world before and after an operation.
std::map<std::string, SimEntry> Snapshot();
// Bytes free on the simulated disk; writing beyond it fails with "disk full".
void SetFreeSpace(long long bytes);  // negative: unlimited
long long FreeSpace();

// Equal content and attributes; which file a name stands for is not compared.
bool operator==(const SimEntry& a, const SimEntry& b);

// What an ordinary user's program may do while the installer runs: each is
// refused (false) inside a folder only administrators may change, and for
// anything the installer holds open.
bool UserRename(const std::string& from, const std::string& to);
bool UserRemove(const std::string& path);  // a file, or a folder with all it holds
bool UserAddFile(const std::string& path, const std::string& bytes);
bool UserAddLink(const std::string& path, const std::string& target);

// Called before each rename, so a test can change the world between the
// writing of the new files and their swap (another program opening a
// target); answering false makes that rename fail.
void SetBeforeRename(std::function<bool(const std::string& from, const std::string& to)> hook);
bool AllowRename(const std::string& from, const std::string& to);  // for the simulated file operations
// Called before every file operation of the program with the number of
// those made so far: another program's move at any instant.
void SetBetweenOperations(std::function<void(long long operation)> hook);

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
// A volume that can be opened for a flush but then refuses it (Wine's).
void SetVolumeFlushFails(bool fails);
bool VolumeFlushFails();
void NoteFlush(const std::string& what);
const std::vector<std::string>& Flushes();

// Whether the volume keeps a second name for a file (NTFS does, FAT does not).
void SetHardLinks(bool supported);
bool HardLinks();
// The error a second name is refused with (a server's own); 0: made.
void SetLinkRefusal(uint32_t error);
uint32_t LinkRefusal();
// A server that refuses to give a new file the access rights asked for, with
// that error; 0: given.
void SetRightsRefusal(uint32_t error);
uint32_t RightsRefusal();

// The accounts of the simulated machine: "SYSTEM", "Administrators",
// "TrustedInstaller", and any other name for an ordinary user ("user" for
// what User* functions make).
// What a file or folder the program makes as its own shows: owned by this
// account (the administrators on Windows, the user under Wine), written by it
// and the system alone, its list protected where the volume keeps that.
void SetOwnAccount(const std::string& account);
const std::string& OwnAccount();
void MarkOwn(SimEntry& e);
// A volume that keeps no owners or access lists (FAT); one that makes its
// lists up and so keeps no protection (Wine's).
void SetKeepsRights(bool keeps);
bool KeepsRights();
void SetKeepsProtection(bool keeps);
bool KeepsProtection();

// How the volume numbers its files. Lasting: a file keeps its number for good
// (NTFS). ByEntry: the number is that of the folder entry the file was last
// put in, so a move changes it and a freed one goes to the next file put in
// that folder (FAT, exFAT). Zero: every file and folder is number 0 (some
// servers).
enum class Numbering { Lasting, ByEntry, Zero };
void SetNumbering(Numbering numbering);
Numbering FileNumbering();
// The number the volume shows for an entry.
uint64_t NumberOf(const SimEntry& e);

// For the simulated file operations: one name directly in a folder, no link
// followed.
EntryRef Child(const SimEntry& folder, const std::string& name);
// Puts an entry under a free name; a folder learns where it is.
void PutChild(SimEntry& folder, const std::string& name, EntryRef entry);
EntryRef TakeChild(SimEntry& folder, const std::string& name);
std::string PathOf(const SimEntry& folder);  // the full path of a folder
EntryRef NewFile();
EntryRef NewFolder();
// The key of a name: equal for every spelling the system takes for it.
std::string NameKeyOf(const std::string& name);

}  // namespace sim
