/*
 * Proves a planned patch by running the installer's patch engine on a simulated file system rooted
 * at kRoot, then comparing what it leaves with the new version on disk. LoadOldVersion fills the
 * simulated machine with every old folder, but only with the old files the patch names or may
 * remove. Payloads turns the planned payload bytes into the engine's input. CheckPlan applies them
 * and checks the result against both the folder comparison and the new folder's files. The
 * simulated file system is shared state: LoadOldVersion clears it before loading, and CheckPlan
 * clears it again once a comparison has run to the end.
 */
#include "tools/pack/package/PlanCheck.h"

#include <filesystem>
#include <map>
#include <set>

#include "app/engine/PatchEngine.h"
#include "package/EntryName.h"
#include "platform/Exceptions.h"
#include "platform/sim/SimFileSystem.h"
#include "tools/pack/os/ByteSource.h"
#include "tools/pack/package/FolderComparison.h"
#include "tools/pack/os/Platform.h"

namespace fs = std::filesystem;

namespace pack {
namespace {

// Where the simulated machine keeps the product.
const char kRoot[] = "C:\\Product\\";

// Discards the progress that ApplyPatch reports.
struct Silent : TProgressSink {
  void SetTotal(uint64_t) override {}
  void Add(uint64_t) override {}
};

// A patch's name (code page 932, "\" between folders) as a path below a
// folder of this machine, and as the key the folder comparison uses.
std::string Utf8Relative(const std::string& cp932) {
  std::string utf8;
  // Conversion comes before the separator swap. In code page 932 a 0x5C byte can be the second
  // byte of a two-byte character, but in the UTF-8 result a backslash byte is only ever a real
  // backslash.
  if (!Cp932ToUtf8(cp932, utf8)) return std::string();
  for (char& c : utf8)
    if (c == '\\') c = '/';
  return utf8;
}

// A UTF-8 path below a folder as the installer names it: code page 932, "\"
// between folders; "" when code page 932 cannot express it.
std::string Cp932Relative(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    // Counts the continuation bytes from the lead byte. A byte in 0x80..0xBF cannot start a
    // character, so the name is refused. Example: "ア" is E3 82 A2, so more is 2 and the lead keeps
    // E3 & 0x0F = 3; the two following bytes bring the code to 0x30A2.
    const int more = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    // Refuses a character whose last continuation byte would lie past the end of the text.
    if (more < 0 || (more > 0 && i + static_cast<size_t>(more) >= utf8.size())) return std::string();
    char32_t code = static_cast<char32_t>(more == 0 ? c : c & (0x3Fu >> more));
    for (int k = 1; k <= more; ++k)
      code = code << 6 | static_cast<char32_t>(static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]) & 0x3Fu);
    i += static_cast<size_t>(more) + 1;
    if (code == '/') code = '\\';
    // A single character that code page 932 lacks makes the whole path unnameable, so the caller
    // gets an empty string rather than part of a name.
    if (!EncodeCp932(code, out)) return std::string();
  }
  return out;
}

std::string ReadBelow(const std::string& dir, const std::string& relative) {
  return ReadAll(FileSource(dir + "/" + relative));
}

// Every folder of the old version, and every file the patch may touch: the
// targets, the files it removes or reads to tell the folder apart, and all
// that lies in a folder it may remove.
void LoadOldVersion(const PlannedPatch& patch, const std::string& oldDir) {
  // Starts from an empty machine, so files from an earlier check cannot take part in this one.
  sim::ClearFiles();
  sim::AddFolder(kRoot);
  std::set<std::string> names;
  for (const std::string& e : patch.entries)
    if (!e.empty()) names.insert(e);
  for (const package::FileProof& f : patch.update.removeFiles) names.insert(f.name);
  for (const package::ProductFile& f : patch.update.productFiles) names.insert(f.name);
  std::vector<std::string> removable;
  // The trailing slash makes the prefix test below match only paths inside the folder. For folder
  // "a", the sibling "ab" does not match.
  for (const std::string& folder : patch.update.removeFolders) removable.push_back(Utf8Relative(folder) + "/");
  const fs::path root = fs::u8path(oldDir);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = entry.path().lexically_relative(root).generic_u8string();
    const std::string cp932 = Cp932Relative(relative);
    if (cp932.empty()) continue;  // no entry could name it: the patch cannot touch it
    // Every old folder that code page 932 can name is created, whether or not the patch names it;
    // only files are filtered.
    if (entry.is_directory()) {
      sim::AddFolder(kRoot + cp932);
      continue;
    }
    bool load = false;
    // A file is loaded when its name matches a name the patch uses, with WindowsNameKey applied on
    // both sides. It is also loaded when it lies in a folder the patch may remove; that prefix
    // test compares bytes exactly.
    for (const std::string& name : names) load = load || WindowsNameKey(Utf8Relative(name)) == WindowsNameKey(relative);
    for (const std::string& folder : removable) load = load || relative.compare(0, folder.size(), folder) == 0;
    if (load) sim::AddFile(kRoot + cp932, ReadBelow(oldDir, relative));
  }
}

std::vector<TPatchFile> Payloads(const PlannedPatch& patch) {
  std::vector<TPatchFile> files;
  for (size_t n = 0; n < patch.entries.size(); ++n) {
    // Empty entries are skipped, but every file keeps its own number n, which the engine receives
    // along with the entry's name.
    if (patch.entries[n].empty()) continue;
    const std::string& bytes = patch.payloads[n];
    TByteSource source{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
    if (patch.recorded && n < patch.storage.size()) {
      // A file stored once for several entries is installed from that
      // payload, as the installer does.
      const package::PayloadStorage& own = patch.storage[n];
      source.recorded = true;
      // For Method::Same, the entry's storedSize field is used as the number of the entry whose
      // storage record is taken.
      source.stored = own.method == package::Method::Same ? patch.storage[own.storedSize] : own;
    }
    files.push_back({patch.entries[n], static_cast<int>(n), source});
  }
  return files;
}

}  // namespace

std::vector<std::string> CheckPlan(const PlannedPatch& patch, const std::string& oldDir, const std::string& newDir,
                                   Diagnostics& diag) {
  std::vector<std::string> differences;
  FolderChanges changes;
  // When the two folders cannot be compared, the result is that single line and nothing is
  // simulated.
  if (!CompareFolders(oldDir, newDir, diag, changes)) return {"the two versions cannot be compared (above)"};
  LoadOldVersion(patch, oldDir);
  Silent progress;
  try {
    // Any engine exception ends the check with one line carrying its message. The simulated
    // machine stays as the engine left it until the next LoadOldVersion clears it.
    ApplyPatch(kRoot, Payloads(patch), progress, nullptr, patch.update);
  } catch (const Exception& e) {
    return {"the installer fails on " + oldDir + ": " + e.Message()};
  }
  std::set<std::string> written;
  for (const std::string& e : patch.entries) {
    if (e.empty()) continue;
    const std::string relative = Utf8Relative(e);
    // Written names are kept as WindowsNameKey keys, so the added and changed files below are
    // matched the same way old files were chosen for loading.
    written.insert(WindowsNameKey(relative));
    // The engine's result is looked up under the code page 932 name, while the new version's file
    // is read through the UTF-8 name.
    const sim::SimEntry* made = sim::FindEntry(kRoot + e);
    std::error_code missing;
    if (!fs::is_regular_file(fs::u8path(newDir + "/" + relative), missing))
      differences.push_back(relative + ": written, but the new version has no such file");
    else if (!made || made->folder || made->bytes != ReadBelow(newDir, relative))
      differences.push_back(relative + ": not the new version's bytes");
  }
  for (const std::string& added : changes.added)
    if (!written.count(WindowsNameKey(added))) differences.push_back(added + ": the new version's file is not written");
  for (const FilePair& changed : changes.changed)
    if (!written.count(WindowsNameKey(changed.newRelative)))
      differences.push_back(changed.newRelative + ": changed in the new version, but left as it was");
  for (const OldFile& removed : changes.removed) {
    if (sim::FindEntry(kRoot + Cp932Relative(removed.relative))) differences.push_back(removed.relative + ": the new version has none, but it is left");
  }
  for (const package::FileProof& dropped : patch.update.removeFiles) {
    const std::string relative = Utf8Relative(dropped.name);
    std::error_code none;
    // A removed file counts as a difference only when the new version still has it and the
    // simulation no longer does. An exists call that fails counts as absent.
    if (fs::exists(fs::u8path(newDir + "/" + relative), none) && !sim::FindEntry(kRoot + dropped.name))
      differences.push_back(relative + ": removed, but the new version has it");
  }
  for (const std::string& folder : changes.newFolders) {
    const sim::SimEntry* made = sim::FindEntry(kRoot + Cp932Relative(folder));
    if (!made || !made->folder) differences.push_back(folder + "/: the new version's folder is not made");
  }
  for (const std::string& folder : changes.removedFolders) {
    if (sim::FindEntry(kRoot + Cp932Relative(folder))) differences.push_back(folder + "/: the new version has none, but it is left");
  }
  for (const auto& [path, e] : sim::Snapshot())
    if (path.find("~pelkor") != std::string::npos) differences.push_back(path + ": the installer's own, left behind");
  // Empties the simulated machine so that the loaded old files are not kept after a check that ran
  // to the end.
  sim::ClearFiles();
  return differences;
}

}  // namespace pack
