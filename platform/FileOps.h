// The file operations a patch needs, each one or two system calls deep.
//
// The installer runs elevated on folders that ordinary users may write, so a
// name it has looked at may name something else a moment later: a folder
// swapped for a junction leads every later operation out of the product's
// folder. Hence everything here is reached through a folder held open
// (TFolder), one name at a time, never through a link or junction, and the
// folders held cannot be renamed or removed by anyone while they are held.
// A file is changed (renamed, linked, removed) only through the handle that
// looked at it (TFile).
//
// Nothing but the file system vouches for what a patch finds of its own
// work: its journal and folders are made with an owner and access list of
// their own, and believed only while their handles still show them (Guard).
//
// Operations that change names answer the system's error code, never 0 for a
// failure; those that create files raise EFCreateError / EWriteError, whose
// messages are never shown (the patch reports failure in its own words).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/FlushBatch.h"
#include "platform/Sha256.h"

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
// Invalid: a name the system refuses, or one it would not let us at;
// Link: a symbolic link, junction or other reparse point.
enum class TargetState { Missing, File, ReadOnlyFile, Folder, Locked, Invalid, Link };

struct FileFacts {
  TargetState state = TargetState::Missing;
  FileId id;  // for File, ReadOnlyFile and Locked
  uint64_t size = 0;
};

// What a file that replaces another takes over from it, so that it looks to
// the system as that one did: the attributes that say how it is shown and
// kept, and its access rights.
struct FileTraits {
  uint32_t attributes = 0;  // none: a plain file
  std::string rights;       // a self-relative security descriptor; none: the folder's
  std::string owner;        // the account that owns the file (Guard::owner)
  friend bool operator<(const FileTraits& a, const FileTraits& b) {
    return a.attributes != b.attributes ? a.attributes < b.attributes : a.rights < b.rights;
  }
};

// What the bytes of a new file must come to, when the caller knows: their
// CRC-32 (platform/Crc32.h).
struct ExpectedContent {
  bool known = false;
  uint32_t crc = 0;
};

// The system's code for a failure, as Windows numbers it (platform/
// Exceptions.h names those we look for); kNoError for success. A failure the
// system gave no code for gets errorGenFailure.
using SysError = uint32_t;
inline constexpr SysError kNoError = 0;

// The bytes of a new file, a piece at a time.
class TPieceSource {
public:
  virtual ~TPieceSource() = default;
  // The next piece, valid until the next call; false when there is none
  // left. Raises when the bytes cannot be had.
  virtual bool Next(const unsigned char*& data, size_t& size) = 0;
};

// The bytes of a new file for a writer that needs the whole file at once
// (a delta's decoder reads back what it wrote): the file is made at its full
// size and handed over mapped writable, so that its bytes take no memory of
// the program's own.
class TInPlaceSource {
public:
  virtual ~TInPlaceSource() = default;
  virtual uint64_t Size() const = 0;
  // Writes all Size() bytes into bytes (null when there are none). Raises
  // when they cannot be had.
  virtual void Fill(unsigned char* bytes) = 0;
};

// Who may change a file or folder, as its own handle shows it. Accounts are
// the system's own bytes for them, to be compared, not read.
struct Guard {
  bool kept = false;  // the volume keeps owners and access lists (FAT keeps none)
  std::string owner;
  bool isProtected = false;  // its access list takes nothing from the folder around it
  // Every account an allow entry lets write, append, delete, delete what it
  // holds, or change its rights or owner; "" for anyone at all (no list).
  std::vector<std::string> writers;
  uint32_t links = 1;  // names of a file
};

// The accounts that stand for the machine itself; anyone else is Other.
enum class Account { System, Administrators, Installer, Other };
Account KindOfAccount(const std::string& account);

// Where a folder really is: the path the system gives for its handle, with
// every link on the way resolved, and its identity.
struct FolderPlace {
  std::string path;  // the system's own text, to be compared
  FileId id;
  friend bool operator==(const FolderPlace& a, const FolderPlace& b) { return a.path == b.path && a.id == b.id; }
};
// The folder at path ("" = the current one) as it is now, links on the way
// followed.
[[nodiscard]] SysError LocateFolder(const std::string& path, FolderPlace& out);

class TFolder;
class TFileView;
class TJournalFile;

// A file opened, without following a link, with the right to rename, link and
// remove it; sharing everything, it takes nothing from other programs.
class TFile {
public:
  TFile();
  ~TFile();
  TFile(TFile&&) noexcept;
  TFile& operator=(TFile&&) noexcept;
  explicit operator bool() const { return FImpl != nullptr; }

  // What the handle shows of the file now.
  FileFacts Facts() const;
  // To a name in a folder held; replace: over a file there, in one step.
  [[nodiscard]] SysError MoveTo(const TFolder& folder, const std::string& name, bool replace);
  // A second name for it in a folder held.
  [[nodiscard]] SysError LinkAs(const TFolder& folder, const std::string& name);
  // A copy of it under a new name, for volumes without a second name for a
  // file; the copy's identity.
  FileId CopyAs(const TFolder& folder, const std::string& name) const;
  // Removes this name of the file.
  [[nodiscard]] SysError Delete();
  // Its bytes as they are now, mapped read-only: pages of the file itself,
  // read as they are touched, so that reading a file of any size takes no
  // memory of the program's own. For a handle of TFolder::OpenToRead, which
  // keeps the bytes from changing under the view.
  [[nodiscard]] SysError MapReadOnly(TFileView& out) const;
  // The SHA-256 of every byte it holds now, read through the handle.
  [[nodiscard]] SysError Sum(Sha256Digest& out) const;
  [[nodiscard]] SysError ReadGuard(Guard& out) const;

  struct Impl;
  Impl* Backend() const { return FImpl.get(); }
  explicit TFile(std::unique_ptr<Impl> impl);

private:
  std::unique_ptr<Impl> FImpl;
};

enum class SmallFile { Missing, Read, Unreadable };

// A folder held open: not through a link, and so that nobody can rename or
// remove it while it is held. Names given to it are single names in it.
class TFolder {
public:
  TFolder();
  ~TFolder();
  TFolder(TFolder&&) noexcept;
  TFolder& operator=(TFolder&&) noexcept;
  explicit operator bool() const { return FImpl != nullptr; }

  // The product's folder, opened by its path ("" = the current folder) for
  // a patch run: no other run can hold it at the same time
  // (errorSharingViolation), and a link at the path's end is refused.
  [[nodiscard]] static SysError OpenRoot(const std::string& path, TFolder& out);
  // A real folder directly in this one; errorReparsePoint for a link. own:
  // one of the patch's own, or one the patch may remove, held so that it can
  // be removed (Remove).
  [[nodiscard]] SysError OpenFolder(const std::string& name, TFolder& out, bool own = false) const;
  // A folder of the patch's own, made here: owned by the administrators,
  // only they and the system may change it or what it holds, and the files
  // made in it take the rights they would take in this folder.
  [[nodiscard]] SysError MakeOwnFolder(const std::string& name, TFolder& out) const;
  // A folder the patch adds to the product, made here with the rights a new
  // folder takes there, never through a link; held so that it can be
  // removed again (Remove). errorAlreadyExists when anything has the name.
  [[nodiscard]] SysError MakeFolder(const std::string& name, TFolder& out) const;
  // Removes this folder, which must be empty, through its own handle (one of
  // the patch's own, or one opened or made to be removed), and lets go of it.
  [[nodiscard]] SysError Remove();
  // A file directly in this one, never a link or a folder.
  [[nodiscard]] SysError OpenFile(const std::string& name, TFile& out) const;
  // The same, opened to be read while nobody writes it: until the handle is
  // let go others may read, rename or remove the file, but no program may
  // open it to write (errorSharingViolation for one that holds it so now).
  [[nodiscard]] SysError OpenToRead(const std::string& name, TFile& out) const;
  FileId Identity() const;
  [[nodiscard]] SysError Locate(FolderPlace& out) const;
  [[nodiscard]] SysError ReadGuard(Guard& out) const;
  // What the volume shows of a file made here as the patch makes its own:
  // a file of that name is made, looked at and removed.
  [[nodiscard]] SysError ProbeOwnGuard(const std::string& name, Guard& out) const;
  // Whether a file on this folder's volume keeps its number for good (NTFS).
  // FAT and exFAT number a file by its folder entry: a move gives it another
  // number, and a number freed goes to the next file put in that folder.
  bool KeepsFileNumbers() const;
  // The path it was opened by, for messages.
  const std::string& Path() const;

  // What is at the name now, in one look. traits, when given, receives for a
  // file that may be replaced what its replacement is to take over, read in
  // the same look; such a file whose access rights cannot be read is no file
  // that may be replaced.
  FileFacts Inspect(const std::string& name, FileTraits* traits = nullptr) const;
  // Every name in it, each as NameKey gives it, and whether it is a link
  // (as far as the system tells by listing), read in one go; false when it
  // cannot be read. A name that is not among them need not be looked at:
  // under Wine every look at a name that is not there reads the whole folder.
  struct Listed {
    std::string key;
    bool link = false;
  };
  bool List(std::vector<Listed>& names) const;

  // Creates a file that must not exist yet, writes the pieces and closes it,
  // or hands it to flushes to be flushed and closed. On failure nothing is
  // left behind. Bytes with an expected content are summed as written; when
  // they do not come to it, the write fails with errorCrc before anything is
  // flushed. like, when given, is what the file the new one is to replace
  // hands on (Inspect).
  FileId WriteNewFile(const std::string& name, TPieceSource& bytes, ExpectedContent expected, TFlushBatch* flushes,
                      const FileTraits* like = nullptr) const;
  // The same for bytes written in place: the file gets room for all of them
  // on the disk before any is written.
  FileId WriteNewFileInPlace(const std::string& name, TInPlaceSource& bytes, ExpectedContent expected,
                             TFlushBatch* flushes, const FileTraits* like = nullptr) const;
  // Makes the journal, which must not exist yet, as the patch makes its own
  // (MakeOwnFolder), with bytes flushed; on failure nothing is left behind.
  void CreateJournal(const std::string& name, const std::string& bytes, TJournalFile& out) const;
  // Opens the journal there and reads it whole, at most `limit` bytes;
  // Unreadable for anything else that is there (a larger file, a folder, a
  // link, one held by another program).
  SmallFile OpenJournal(const std::string& name, size_t limit, TJournalFile& out, std::string& bytes) const;

  // Whether everything written to this folder's volume can be made durable
  // at once (an elevated program on a local disk); asks without flushing.
  bool CanFlushVolume() const;
  // Makes everything written to the volume durable at once: one flush of the
  // disk's cache instead of one per file.
  [[nodiscard]] SysError FlushVolume() const;
  // Hands a file written here earlier to flushes after all: where the volume
  // was to be flushed whole and then could not be.
  void FlushLater(const std::string& name, TFlushBatch& flushes) const;

  struct Impl;
  Impl* Backend() const { return FImpl.get(); }
  explicit TFolder(std::unique_ptr<Impl> impl);

private:
  std::unique_ptr<Impl> FImpl;
};

// The journal, held from its making or reading until it is removed: others
// may read it, but nobody may write, rename, link or remove it meanwhile, so
// the file read is the file written and the one removed.
class TJournalFile {
public:
  TJournalFile();
  ~TJournalFile();
  TJournalFile(TJournalFile&&) noexcept;
  TJournalFile& operator=(TJournalFile&&) noexcept;
  explicit operator bool() const { return FImpl != nullptr; }

  // Appends bytes at its end and flushes them; raises EWriteError.
  void Append(const std::string& bytes);
  [[nodiscard]] SysError ReadGuard(Guard& out) const;
  // Empties it, flushes that, removes it, and lets go; raises EWriteError.
  // Emptied first: a journal whose removal a power cut undid is an empty
  // one, which stands for nothing begun.
  void Remove();

  struct Impl;
  explicit TJournalFile(std::unique_ptr<Impl> impl);

private:
  std::unique_ptr<Impl> FImpl;
};

// A file's bytes mapped read-only (TFile::MapReadOnly), until it goes.
class TFileView {
public:
  TFileView();
  ~TFileView();
  TFileView(TFileView&&) noexcept;
  TFileView& operator=(TFileView&&) noexcept;

  // Null for an empty file.
  const unsigned char* Data() const;
  uint64_t Size() const;

  struct Impl;
  explicit TFileView(std::unique_ptr<Impl> impl);

private:
  std::unique_ptr<Impl> FImpl;
};

// The key of a file name: equal for every spelling the system takes for the
// same name (letter case).
std::string NameKey(const std::string& name);

// A number for names that no earlier run of this or another installer chose.
uint32_t FreshToken();
