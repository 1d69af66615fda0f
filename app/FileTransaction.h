// Replaces a set of files in a folder so that either all of them change or
// none does, even when the program is killed or the power fails midway.
//
// Every new content is first written into a folder of our own beside its
// target, each replaced file gets a second name there (a hard link) that keeps
// it, and a journal in the folder records all of it before any target
// changes. Then each target is renamed over in one step, so no target name
// ever goes missing. (ReplaceFileW would keep the replaced file's traits by
// itself, but Wine's moves the target out of the way first, so the name goes
// missing for a moment; here the new file takes the old one's attributes and
// access rights before the swap instead.) A patch cut short before its last swap is rolled back by the next
// run of any of our installers on that folder; one cut short after it is
// finished. Either way the folder ends up holding nothing of ours.
#pragma once
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "app/PatchJournal.h"
#include "platform/FileOps.h"

class TFileTransaction {
public:
  // folder: the target folder with its trailing "\", or "" for the current one.
  explicit TFileTransaction(std::string folder) : FFolder(std::move(folder)) {}
  TFileTransaction(const TFileTransaction&) = delete;
  TFileTransaction& operator=(const TFileTransaction&) = delete;

  // Finishes what an interrupted patch left in the folder. Raises, and leaves
  // everything as it is, when the journal found there cannot be trusted.
  void Recover();
  // One more file for the patch: entry is relative to the folder, and the
  // bytes must stay valid until Commit returns. Bytes that do not come to
  // their expected content, when it is known, fail the patch while they are
  // staged, before any target changes.
  void Add(const std::string& entry, int number, const unsigned char* data, size_t size,
           ExpectedContent expected = {});
  // Swaps every file in, in the order added (a later entry for the same name
  // wins). Raises after undoing everything, when anything fails.
  void Commit();

private:
  struct Payload {
    const unsigned char* data;
    size_t size;
    ExpectedContent expected;
  };

  std::string Path(const std::string& relative) const { return FFolder + relative; }
  std::string JournalPath() const { return Path(journal::kFileName); }
  void CheckFolders(const journal::Record& r) const;
  void Plan();
  void Stage();
  void Swap();
  void Finish(const journal::Record& r);
  bool RemoveBackups();
  std::vector<std::string> OwnFoldersPresent(const journal::Record& r) const;
  bool RemoveFolders(const std::vector<std::string>& folders);
  void RollBack(const journal::Record& r);
  void RollBackTarget(const journal::Record& r, const std::vector<size_t>& group);
  void Conclude();

  std::string FFolder;
  journal::Record FRecord;
  std::vector<Payload> FPayloads;
  // What each replaced file hands on to its replacement, by entry; a patch's
  // files mostly share theirs, which are kept once.
  std::vector<const FileTraits*> FLike;
  std::set<FileTraits> FTraits;
  std::vector<size_t> FBackups;  // entries whose old file this run kept
  std::vector<std::string> FFolders;  // the folders of its own this run made
  bool FJournalWritten = false;
};
