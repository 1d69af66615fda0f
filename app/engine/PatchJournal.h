// The journal of a patch in progress: what a later run needs to put the
// product's folder back as it was, or to finish a patch that was complete.
// It lives in the target folder under kFileName while a patch runs and is
// removed last. It is a text in code page 932 with CR LF line ends, written
// in blocks, each appended in one write and closed by a seal: the SHA-256 of
// every byte of the journal before the seal's line, so that a block cut short
// by a crash is seen as such. The seal proves no author: what makes a journal
// ours is the file system's word (app/engine/Trust.h), for the folder may be
// writable by every user. The plan is flushed to disk before any folder of
// the patch's own is made, and the done block before any old file is removed:
//
//   pelkorPatch journal 4                       the plan, before any file is made
//   folder <volume> <index>                     the target folder's identity
//   token <8 hex digits>                        names this patch's own files
//   by content                                  only where files are known by
//                                               what they hold (below)
//   entry <n> <new size> <old size> <old volume> <old index> <name>
//   ...                                         one line per payload, in order;
//                                               "-" for the old file's three
//                                               fields when there was none
//   drop <n> <old size> <old volume> <old index> <name>
//                                               a file the patch removes, kept
//                                               as a replaced file is; numbered
//                                               after the payloads
//   mkdir <name>                                a folder the patch makes, made
//                                               in this order after the plan
//                                               is on disk; removed again,
//                                               when empty, by a rollback
//   rmdir <name>                                a folder removed once the patch
//                                               stands, when it is empty
//   seal <64 hex digits>
//   staged                                      every new file is written
//   ids <n> <new volume> <new index>            one per entry line, in order
//   seal <64 hex digits>
//   kept <n> <volume> <index>                   where files are known by their
//   seal <64 hex digits>                        numbers, one block for each old
//                                               file kept as a copy, before its
//                                               target is swapped
//   done                                        every target holds its new file
//   seal <64 hex digits>
//
// Volumes and indexes are 16 hex digits, sizes decimal; all zero where the
// volume tells no number. Where files are known by content (FAT, exFAT, and
// servers that number every file 0: app/engine/FileRecognition.h), a file's
// volume and index are the first and second eight bytes of its SHA-256. Payload n of entry
// <name> is staged as "<folder of name>~pelkor<token>\<n / 256>\<n>.new"; the
// file it replaces is given the second name "...\<n>.old" (a hard link, or a
// copy where the volume has none) just before the swap, and keeps it until
// the patch stands. Small folders of their own, because under Wine each new
// name makes the system read the whole folder it goes into, and a product's
// folder may hold thousands of files. tools/pack/README.md explains all this
// for support staff.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileOps.h"
#include "platform/Sha256.h"

namespace journal {

inline constexpr char kFileName[] = "~pelkor.journal";
// Far above the ten-odd megabytes of a patch of a hundred thousand files.
inline constexpr size_t kMaxBytes = 64u << 20;

struct Entry {
  int number = 0;  // of the payload; names the entry's own files
  std::string name;  // relative to the journal's folder
  uint64_t newSize = 0;
  bool replaces = false;  // a file was there when the patch was planned
  bool drops = false;     // it is removed, and nothing takes its place
  uint64_t oldSize = 0;
  FileId oldId;
  FileId newId;     // of the staged file, once written
  FileId backupId;  // of the kept old file where it is a copy, not the old file itself
};

enum class Stage { Planned, Staged, Done };

struct Record {
  FileId folder;
  uint32_t token = 0;
  std::vector<Entry> entries;
  std::vector<std::string> newFolders;     // made by the patch, in order
  std::vector<std::string> removeFolders;  // removed once the patch stands, in order
  bool byContent = false;  // files are known by what they hold, not by number
  Stage stage = Stage::Planned;
};

// Each block sealed after what the journal holds before it (written).
std::string PlanBlock(const Record& r);
std::string StagedBlock(const Record& r, const std::string& written);
std::string KeptBlock(const Entry& e, const std::string& written);
std::string DoneBlock(const std::string& written);

// Damaged: not a journal of this installer's (an older one's among them), one
// changed since, or one that names anything outside its folder. Unstarted:
// the plan itself was cut short (or the journal emptied before its removal),
// so the patch made nothing yet. A later block cut short is left out, as if
// never written.
enum class Reading { Damaged, Unstarted, Read };
Reading Parse(const std::string& bytes, Record& out);

// The entry's own files, relative to the journal's folder.
std::string StagedName(const Record& r, const Entry& e);
std::string BackupName(const Record& r, const Entry& e);
// The folders that hold them, relative to the journal's folder and without a
// trailing "\", each before the folders inside it.
std::vector<std::string> OwnFolders(const Record& r);

}  // namespace journal
