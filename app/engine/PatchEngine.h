// Applying a patch to a product's folder: the one call the window makes.
//
// Every file lands or nothing changes, even when the program is killed or the
// power fails midway (app/engine/FileTransaction.h). What an earlier run left
// unfinished in the folder is settled first, by its journal, once the file
// system shows it to be the installer's own (app/engine/Trust.h).
// One run at a time: the folder is held for the whole of it, and a second
// run on the same folder fails at once, having changed nothing.
#pragma once
#include <string>
#include <vector>

#include "app/engine/ByteSource.h"
#include "app/engine/ProgressSink.h"
#include "package/UpdateScript.h"
#include "platform/FileOps.h"

struct TPatchFile {
  std::string entry;  // relative to the folder
  int number;         // of the payload; names the patch's own files for it
  TByteSource bytes;
};

// folder: with its trailing "\", or "" for the current one. shown, when
// given, is where that folder was when the user saw it: a folder that is
// somewhere else now (a folder on the way swapped for a junction, or the
// folder itself for another of the same name) is refused. Raises, having
// changed nothing or put everything back, when the patch cannot be applied.
// update: the folders the patch makes and the files and folders it
// removes, changed with the files or not at all, and the files that tell the
// product's folder apart, looked at before anything is written. With
// nothing at all to do nothing is looked at or written.
void ApplyPatch(const std::string& folder, const std::vector<TPatchFile>& files, TProgressSink& progress,
                const FolderPlace* shown = nullptr, const package::UpdateScript& update = {});

// Settles what an earlier run left in the folder held, as ApplyPatch does
// first; for the tests of that alone.
class TFolderTree;
void RecoverFolder(TFolderTree& tree);
