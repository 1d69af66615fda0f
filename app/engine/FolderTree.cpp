/*
 * Opens the product's folder and the folders below it once each, and caches every handle by a
 * case-folded key. Open climbs through Parent one name at a time from the root, so each ancestor
 * is held before its child is opened. FRemovable records, under the same key, whether a held
 * handle may remove its folder. Make sets it for folders this run creates, and Open sets it for
 * the patch's own folders that Trust vouches for. Remove uses it to choose between the held handle
 * and a fresh one.
 */
#include "app/engine/FolderTree.h"

#include "package/EntryName.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace {

std::string WithoutDelimiter(const std::string& relative) {
  // This lets "a\b\" and "a\b" share one key.
  return EndsWithPathDelimiter(relative) ? relative.substr(0, relative.size() - 1) : relative;
}

std::string KeyOf(const std::string& relative) { return package::EntryKey(WithoutDelimiter(relative)); }

bool IsOwnPath(const std::string& relative) {
  // A path counts as the patch's own if any component along it carries the own prefix.
  for (const std::string& part : package::EntryComponents(relative))
    if (package::IsOwnName(part)) return true;
  return false;
}

}  // namespace

SplitPath Split(const std::string& relative) {
  const std::string path = WithoutDelimiter(relative);
  const std::string folder = package::EntryFolder(path);
  // The name is whatever follows the folder part of the path without its trailing delimiter.
  return {folder, path.substr(folder.size())};
}

const TFolder* TFolderTree::Find(const std::string& key) const {
  if (key.empty()) return &FRoot;
  const auto it = FFolders.find(key);
  return it == FFolders.end() ? nullptr : &it->second;
}

const TFolder& TFolderTree::Parent(const std::string& relative, std::string& name) {
  const SplitPath split = Split(relative);
  name = split.name;
  return Open(split.folder);
}

const TFolder& TFolderTree::Open(const std::string& relative) {
  const std::string key = KeyOf(relative);
  // The cache means a folder swapped for a link after its first open is never reached by path
  // again.
  if (const TFolder* known = Find(key)) return *known;
  std::string name;
  const TFolder& parent = Parent(relative, name);
  TFolder folder;
  const bool own = IsOwnPath(relative);
  const SysError error = parent.OpenFolder(name, folder, own);
  // Not-found becomes path-not-found so that OpenIfThere treats a missing folder and a missing
  // ancestor alike.
  if (error != kNoError) throw EFCreateError(parent.Path() + name, error == errorFileNotFound ? errorPathNotFound : error);
  Guard guard;
  // An own folder whose guard cannot be read, or is not vouched for, is refused before it is
  // cached.
  if (own && (folder.ReadGuard(guard) != kNoError || !Trust().Vouches(guard)))
    throw EFCreateError(parent.Path() + name + ": not the patch's own", errorAccessDenied);
  FRemovable[key] = own;
  return FFolders.emplace(key, std::move(folder)).first->second;
}

const TFolder* TFolderTree::OpenIfThere(const std::string& relative) {
  try {
    return &Open(relative);
  } catch (const EFCreateError& e) {
    if (e.ErrorCode() == errorPathNotFound) return nullptr;
    throw;
  }
}

const TFolder& TFolderTree::MakeOwn(const std::string& relative) { return Make(relative, &TFolder::MakeOwnFolder); }

const TFolder& TFolderTree::MakeFolder(const std::string& relative) { return Make(relative, &TFolder::MakeFolder); }

// Held as made: with the right to remove it again.
const TFolder& TFolderTree::Make(const std::string& relative, MakeCall make) {
  std::string name;
  const TFolder& parent = Parent(relative, name);
  TFolder folder;
  const SysError error = (parent.*make)(name, folder);
  if (error != kNoError) throw EFCreateError(parent.Path() + name, error);
  FRemovable[KeyOf(relative)] = true;
  return FFolders[KeyOf(relative)] = std::move(folder);
}

SysError TFolderTree::Remove(const std::string& relative) {
  const std::string key = KeyOf(relative);
  auto it = FFolders.find(key);
  if (it == FFolders.end()) return errorPathNotFound;
  // A handle from Open on a folder not of our own cannot remove it. It is dropped first, because
  // it would block the removal, and the folder is reopened through the parent. Removal goes ahead
  // only if the reopened folder has the same identity.
  if (!FRemovable[key]) {
    // Let go of first: the handle that looked at it lets nobody remove it.
    const FileId identity = it->second.Identity();
    FFolders.erase(it);
    std::string name;
    TFolder again;
    const SysError opened = Parent(relative, name).OpenFolder(name, again, true);
    if (opened != kNoError) return opened;
    if (again.Identity() != identity) return errorAccessDenied;
    it = FFolders.emplace(key, std::move(again)).first;
  }
  const SysError error = it->second.Remove();
  FFolders.erase(it);
  // Both maps drop the key whatever Remove returned, so a later Open looks afresh.
  FRemovable.erase(key);
  return error;
}

// A name of this run's own, so that nothing planted at it is looked at.
const TTrust& TFolderTree::Trust() {
  // The probe is made under a fresh token name, so nothing planted in advance can stand in for it.
  if (!FTrust) {
    Guard probe;
    const std::string name = std::string(package::kOwnNamePrefix) + IntToStr(FreshToken()) + ".probe";
    const SysError error = FRoot.ProbeOwnGuard(name, probe);
    if (error != kNoError) throw EFCreateError(FRoot.Path() + name, error);
    FTrust = std::make_unique<TTrust>(std::move(probe));
  }
  return *FTrust;
}
