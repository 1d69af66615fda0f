// A patch as its journal records it, to be rolled back or finished: by the
// run that wrote it when it fails, or by a later run when it was cut short.
//
// Everything the journal names is looked at before anything changes, and the
// whole record refused, with nothing changed, when anything is not what the
// journal says. Each change is then made through a handle opened on the file
// it changes and checked again there, so a file put in another's place
// between the look and the change is never the one changed.
#pragma once
#include <string>
#include <vector>

#include "app/engine/FileRecognition.h"
#include "app/engine/FolderTree.h"
#include "app/engine/PatchJournal.h"

class TRecordedPatch {
public:
  TRecordedPatch(TFolderTree& tree, const journal::Record& record)
      : FTree(tree), FRecord(record), FRecognition(record.byContent) {}

  // Puts every target back as the plan found it and removes the patch's own
  // files. Newest first, as the swaps went, and every target tried: one that
  // cannot be put back now (another program holds it) keeps none of the
  // others new; it raises then, and the journal must stay for the next run.
  void RollBack();
  // Every target holds its new file: removes the patch's own files.
  void Finish();
  // Removes the patch's own folders that are there, innermost first, every
  // one tried; false when any of them could not be removed.
  bool RemoveOwnFolders();
  // After its own: the folders an update drops, when it stands, or those it
  // made, when it was rolled back; each only when it is empty, for whatever
  // is left in one is the user's.
  void RemoveUpdateFolders();

private:
  enum class TargetAction { None, PutBack, RemoveNew };
  struct OwnFile {
    std::string relative;
    size_t entry;
    bool backup;  // the kept old file, else the staged new one
    bool anything;  // whatever file lies there goes: the target holds its old file
  };
  struct Plan {
    size_t group;  // in FGroups
    TargetAction action = TargetAction::None;
    std::vector<OwnFile> ownFiles;  // to remove
  };

  void Group();
  FileFacts Look(const std::string& relative);
  std::vector<Plan> Assess(bool finishing);
  Plan AssessRollBack(size_t group);
  // keepBackup: it is to be put back; anyBackup: the target holds its old
  // file, so whatever lies at the kept file's name goes, a copy cut short too.
  void AddOwnFiles(Plan& plan, bool keepBackup, bool anyBackup);
  void Act(const Plan& plan);
  void RemoveOwn(const OwnFile& own);
  void PutBack(const std::vector<size_t>& group);
  void RemoveNew(const std::vector<size_t>& group);

  TFolderTree& FTree;
  const journal::Record& FRecord;
  const TFileRecognition FRecognition;
  // Entries of the same target, in order: the first keeps the old file, and a
  // later one replaces what an earlier one put there.
  std::vector<std::vector<size_t>> FGroups;
};
