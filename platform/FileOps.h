// The file operations a patch needs, each one or two system calls deep.
// Failures of those that create something raise EFCreateError / EWriteError
// (their messages are never shown: the patch reports failure in its own
// words); those that change names answer false. None of them follows a
// symbolic link or junction at the end of a path.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/FlushBatch.h"

// A file's identity: two names with the same identity are the same file. A
// folder's names its volume (its serial number) and its number on it; a file
// beneath the patch's folder is known by its number alone, since nothing
// that leads to another volume is followed there. The zero identity stands
// for "not known".
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool Known() const { return volume != 0 || index != 0; }
  friend bool operator==(const FileId& a, const FileId& b) { return a.volume == b.volume && a.index == b.index; }
  friend bool operator!=(const FileId& a, const FileId& b) { return !(a == b); }
};

// Locked: held open by another program so that it could not be replaced;
// Invalid: a name the system refuses, or a folder on the way that does not
// exist; Link: a symbolic link, junction or other reparse point.
enum class TargetState { Missing, File, ReadOnlyFile, Folder, Locked, Invalid, Link };

struct FileFacts {
  TargetState state = TargetState::Missing;
  FileId id;          // for File, ReadOnlyFile and Locked
  uint64_t size = 0;
};

// What a file that replaces another takes over from it, so that it looks to
// the system as that one did: the attributes that say how it is shown and
// kept, and its access rights.
struct FileTraits {
  uint32_t attributes = 0;  // none: a plain file
  std::string rights;       // a self-relative security descriptor; none: the folder's
  friend bool operator<(const FileTraits& a, const FileTraits& b) {
    return a.attributes != b.attributes ? a.attributes < b.attributes : a.rights < b.rights;
  }
};

// What is at the path now, in one look. traits, when given, receives for a
// file that may be replaced what its replacement is to take over, read in the
// same look; such a file whose access rights cannot be read is no file that
// may be replaced.
FileFacts InspectFile(const std::string& path, FileTraits* traits = nullptr);

// Every name in a folder ("" = the current one), each as NameKey gives it,
// read in one go; false when the folder cannot be read. A name that is not
// among them need not be looked at: under Wine every look at a name that is
// not there reads the whole folder.
bool ListFolder(const std::string& folder, std::vector<std::string>& keys);
// The key of a file name: equal for every spelling the system takes for the
// same name (letter case).
std::string NameKey(const std::string& name);

// The identity of a folder ("" = the current folder); false when it is
// missing, no folder, or a reparse point.
bool FolderIdentity(const std::string& path, FileId& id);

// What the bytes of a new file must come to, when the caller knows: their
// CRC-32 (platform/Crc32.h).
struct ExpectedContent {
  bool known = false;
  uint32_t crc = 0;
};

// Creates a file that must not exist yet, writes the bytes and closes it, or
// hands it to flushes to be flushed and closed. On failure nothing is left
// behind. Bytes with an expected content are summed in the pieces they are
// written in, so they are read once; when they do not come to it, they were
// damaged before they got here, and the write fails with errorCrc before
// anything is flushed. like, when given, is what the file the new one is to
// replace hands on (InspectFile).
FileId WriteNewFile(const std::string& path, const unsigned char* data, size_t size, ExpectedContent expected,
                    TFlushBatch* flushes, const FileTraits* like = nullptr);

// Makes everything written to the volume that holds folder durable at once,
// through the volume's own handle: one flush of the disk's cache instead of
// one per file. False where the volume cannot be flushed so (the program not
// elevated, a network share, Wine): each file must then be flushed itself.
bool FlushVolumeOf(const std::string& folder);

// A second name for an existing file: a hard link, or a copy where the volume
// has none. Never replaces anything. Returns the copy's identity, or the
// unknown one for a hard link, which is the existing file itself.
FileId KeepCopy(const std::string& existing, const std::string& copy);

// Renames without replacing anything.
bool RenameFile(const std::string& from, const std::string& to);
// Renames over an existing file in one step: `to` never stops naming a file.
bool ReplaceWith(const std::string& from, const std::string& to);
bool DeleteFileAt(const std::string& path);

// Makes a folder that must not exist yet.
void CreateFolder(const std::string& path);
// Removes a folder once it is empty; false while it holds anything, or when
// what is at the path is no folder of its own (a junction or link).
bool RemoveEmptyFolder(const std::string& path);

// Makes a small file that must not exist yet, not flushed; on failure nothing
// is left behind.
void CreateSmallFile(const std::string& path, const std::string& bytes);
// Appends bytes to a small file and flushes it, what it held before included.
void AppendDurably(const std::string& path, const std::string& bytes);

enum class SmallFile { Missing, Read, Unreadable };
// Reads a file of at most `limit` bytes; Unreadable for anything else that is
// there (a larger file, a folder, a reparse point, no access).
SmallFile ReadSmallFile(const std::string& path, size_t limit, std::string& bytes);

// A number for names that no earlier run of this or another installer chose.
uint32_t FreshToken();
