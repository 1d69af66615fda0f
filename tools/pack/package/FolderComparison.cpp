/*
 * Compares an old and a new folder tree into sorted lists of added, removed, changed and unchanged
 * files, and of new and removed folders. Each tree is scanned into a map keyed by its case-folded
 * name. Links, special files and names that collide under that key are reported through
 * Diagnostics and make the result unusable. Files present in both trees count as changed unless
 * their sizes and bytes match.
 */
#include "tools/pack/package/FolderComparison.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "tools/pack/os/ByteSource.h"
#include "tools/pack/os/Platform.h"

namespace fs = std::filesystem;

namespace pack {
namespace {

// One entry of a scanned tree: its path relative to the root with forward slashes, and a size that
// is set only for files.
struct Item {
  std::string relative;
  bool folder = false;
  uint64_t size = 0;
};

// One version's files and folders by their Windows key.
class Version {
public:
  Version(const std::string& dir, Diagnostics& diag) : FDir(dir), FDiag(diag) {
    const fs::path root = fs::u8path(dir);
    std::error_code ec;
    if (!fs::is_directory(root, ec)) throw IoError(dir, "not a folder");
    // A link met on the way is reported, never followed: the iterator does
    // not descend into one, and its target is never looked at.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const fs::file_status status = it->symlink_status(ec);
      // A status that cannot be read stops the walk, and the error is thrown after the loop.
      if (ec) break;
      // Generic form uses '/' on every platform, so root/a/b.txt gives "a/b.txt".
      const std::string relative = it->path().lexically_relative(root).generic_u8string();
      if (fs::is_symlink(status)) {
        Refuse(relative, "a symbolic link, which the packer never follows: put the file or folder it points to "
                         "in its place, or remove it");
      } else if (fs::is_directory(status)) {
        Add({relative, true, 0});
      } else if (fs::is_regular_file(status)) {
        const uint64_t size = it->file_size(ec);
        if (ec) break;
        Add({relative, false, size});
      } else {
        Refuse(relative, "neither a file nor a folder: the installer can write no such thing");
      }
    }
    if (ec) throw IoError(dir, "cannot read the folder: " + ec.message());
  }

  const std::map<std::string, Item>& Items() const { return FItems; }
  const Item* Find(const std::string& key) const {
    const auto it = FItems.find(key);
    return it == FItems.end() ? nullptr : &it->second;
  }
  std::string Path(const std::string& relative) const { return FDir + "/" + relative; }
  bool Usable() const { return FUsable; }

private:
  void Refuse(const std::string& relative, const std::string& why) {
    FDiag.Error(Path(relative), 0, why);
    FUsable = false;
  }

  void Add(const Item& item) {
    // When two names share a key, the first one met stays and the later one is refused.
    const auto [at, added] = FItems.emplace(WindowsNameKey(item.relative), item);
    if (!added)
      Refuse(item.relative, "Windows takes this name and \"" + at->second.relative +
                                "\" for one: the installer could keep only one of them");
  }

  std::string FDir;
  Diagnostics& FDiag;
  std::map<std::string, Item> FItems;
  bool FUsable = true;
};

}  // namespace

std::string WindowsNameKey(const std::string& utf8Relative) {
  // Every byte of a UTF-8 sequence is above ASCII: only ASCII letters change.
  std::string key = utf8Relative;
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

bool CompareFolders(const std::string& oldDir, const std::string& newDir, Diagnostics& diag, FolderChanges& out) {
  const Version before(oldDir, diag), after(newDir, diag);
  // Refusals in either tree do not stop the comparison, so its own errors are still reported; out
  // is assigned only when nothing was refused.
  bool usable = before.Usable() && after.Usable();
  FolderChanges changes;
  for (const auto& [key, now] : after.Items()) {
    const Item* old = before.Find(key);
    // The same key with a different kind (file in one version, folder in the other) is an error,
    // not a change.
    if (old && old->folder != now.folder) {
      diag.Error(after.Path(now.relative), 0,
                 std::string("a ") + (now.folder ? "folder" : "file") + " here and a " + (old->folder ? "folder" : "file") +
                     " in the old version: the installer does not turn one into the other; give it another name");
      usable = false;
    } else if (now.folder) {
      if (!old) changes.newFolders.push_back(now.relative);
    } else if (!old) {
      changes.added.push_back(now.relative);
    } else {
      const FilePair pair{old->relative, now.relative, old->size, now.size};
      // Sizes are compared first, so bytes are read only for files of equal size.
      const bool same = old->size == now.size &&
                        SameBytes(FileSource(before.Path(old->relative)), FileSource(after.Path(now.relative)));
      (same ? changes.unchanged : changes.changed).push_back(pair);
    }
  }
  for (const auto& [key, old] : before.Items()) {
    // Only keys missing from the new version are removals; keys present in both were handled
    // above.
    if (after.Find(key)) continue;
    if (old.folder)
      changes.removedFolders.push_back(old.relative);
    else
      changes.removed.push_back({old.relative, old.size});
  }
  auto byNew = [](const FilePair& a, const FilePair& b) { return a.newRelative < b.newRelative; };
  std::sort(changes.changed.begin(), changes.changed.end(), byNew);
  std::sort(changes.unchanged.begin(), changes.unchanged.end(), byNew);
  std::sort(changes.added.begin(), changes.added.end());
  std::sort(changes.removed.begin(), changes.removed.end(),
            [](const OldFile& a, const OldFile& b) { return a.relative < b.relative; });
  // A folder's name is the start of its children's: sorted, parents come first.
  std::sort(changes.newFolders.begin(), changes.newFolders.end());
  // Sorted backwards, each folder comes after the folders inside it, so 'a/b' comes before 'a'.
  std::sort(changes.removedFolders.rbegin(), changes.removedFolders.rend());
  if (usable) out = std::move(changes);
  return usable;
}

}  // namespace pack
