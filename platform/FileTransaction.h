// Replaces a set of files so that either all of them change or none does.
// Every new content is first written and flushed beside its target; only
// then are the targets swapped, in order, and a failed swap puts back every
// target already replaced. Temporary and backup files do not outlive it.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

class TFileTransaction {
public:
  TFileTransaction() = default;
  ~TFileTransaction();
  TFileTransaction(const TFileTransaction&) = delete;
  TFileTransaction& operator=(const TFileTransaction&) = delete;

  // Writes the content beside target. Raises when target cannot be written
  // (missing folder, invalid name, read-only, a folder, no room, no access).
  void Stage(const std::string& target, const unsigned char* data, size_t size);
  // Swaps every staged file in, in staging order (a later entry for the same
  // name wins). Raises after undoing every swap made, when one fails.
  void Commit();

private:
  struct Entry {
    std::string target, temp, backup;  // backup empty: the target did not exist
    bool wasMissing = false;  // when staged
    bool swapped = false;
  };
  void Swap(Entry& e);
  void SwapKeepingBackup(Entry& e);
  std::string FreeBackupName(const std::string& path);
  void RollBack();
  void RemoveLeftovers();

  std::vector<Entry> FEntries;
  unsigned FNextBackup = 0;
};
