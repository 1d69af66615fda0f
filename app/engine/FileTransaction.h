// Replaces a set of files in a folder so that either all of them change or
// none does, even when the program is killed or the power fails midway.
//
// Every new content is first written into a folder of our own beside its
// target, each replaced file gets a second name there (a hard link) that keeps
// it, and a journal in the folder, held open by this run from its making to
// its removal, records all of it before any target changes. Then each target is renamed over in one step, so no target name
// ever goes missing. (ReplaceFileW would keep the replaced file's traits by
// itself, but Wine's moves the target out of the way first, so the name goes
// missing for a moment; here the new file takes the old one's attributes and
// access rights before the swap instead.) A patch cut short before its last
// swap is rolled back by the next run of any of our installers on that
// folder; one cut short after it is finished (app/engine/PatchEngine.h).
// Either way the folder ends up holding nothing of ours.
#pragma once
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "app/engine/ByteSource.h"
#include "app/engine/FileRecognition.h"
#include "app/engine/FolderTree.h"
#include "app/engine/PatchJournal.h"
#include "app/engine/ProgressSink.h"
#include "package/UpdateScript.h"

class TFileTransaction {
public:
  explicit TFileTransaction(TFolderTree& tree) : FTree(tree) {}
  TFileTransaction(const TFileTransaction&) = delete;
  TFileTransaction& operator=(const TFileTransaction&) = delete;

  // One more file for the patch: entry is relative to the folder, and the
  // bytes must stay valid until Commit returns. Bytes that do not come to
  // their expected content, when it is known, fail the patch while they are
  // staged, before any target changes.
  void Add(const std::string& entry, int number, const TByteSource& bytes);
  // The folders the patch makes, and the files and folders it removes, as
  // an update from one version to the next has them; every file and folder
  // of it changes with the rest, or none does.
  void SetUpdate(package::UpdateScript update) { FUpdate = std::move(update); }
  // Swaps every file in, in the order added (a later entry for the same name
  // wins). Raises after undoing everything, when anything fails.
  void Commit(TProgressSink& progress);

private:
  void Plan(TProgressSink& progress);
  void PlanDrops(TProgressSink& progress, std::vector<FileFacts>& found);
  void RemoveTarget(const journal::Entry& e, const TFolder& folder, const std::string& name);
  void RecognizeOldFiles();
  void HoldOldFiles(TProgressSink& progress);
  void Drop(size_t i, TProgressSink& progress);
  void Stage(TProgressSink& progress);
  FileId WriteStaged(size_t entry, TProgressSink& progress, TFlushBatch* flushes);
  void Swap(TProgressSink& progress);
  void KeepOldFile(journal::Entry& e, const TFolder& folder, const std::string& name);
  void ProveKept(journal::Entry& e, const TFolder& bucket, const std::string& name);
  void Append(const std::string& block);
  bool RemoveBackups();
  void Undo();
  void Conclude();

  TFolderTree& FTree;
  package::UpdateScript FUpdate;
  journal::Record FRecord;
  TFileRecognition FRecognition{false};
  TJournalFile FJournalFile;
  std::string FJournal;  // what it holds
  std::vector<TByteSource> FPayloads;
  // What each replaced file hands on to its replacement, by entry; a patch's
  // files mostly share theirs, which are kept once.
  std::vector<const FileTraits*> FLike;
  std::set<FileTraits> FTraits;
  std::vector<size_t> FBackups;  // entries whose old file this run kept
  // By entry, the target a delta is decoded against, held from the look
  // that proved it until its new file is staged, so that nobody writes it
  // meanwhile; nothing for any other entry.
  std::vector<TFile> FOld;
  std::vector<Sha256Digest> FDropSums;  // of the entries that drop a file, the last ones
};
