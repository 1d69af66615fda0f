#include "tools/pack/package/PackageFromFolders.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <tuple>
#include <type_traits>
#include <vector>

#include "package/PackageFormat.h"
#include "package/Ttinycnf.h"
#include "package/UpdateScript.h"
#include "platform/Classes.h"
#include "platform/Sha256.h"
#include "platform/SysUtils.h"
#include "tools/pack/os/ByteSource.h"
#include "tools/pack/package/EntryName.h"
#include "tools/pack/cli/Packer.h"
#include "tools/pack/os/PayloadSource.h"
#include "tools/pack/os/Platform.h"
#include "tools/pack/package/ScriptEncoding.h"

namespace fs = std::filesystem;

namespace pack {
namespace {

// The installer reads every product file whole before it writes anything:
// a few small ones tell the product's folder as well as large ones would.
constexpr size_t kProductFileCount = 3;
constexpr uint64_t kSmallFile = 16u << 20;

// The parts of a template that the two folders replace.
const char* const kMadeSections[] = {package::kSectionOutFiles, package::kSectionNewFolders,
                                     package::kSectionRemoveFiles, package::kSectionRemoveFolders,
                                     package::kSectionProductFiles};

// The entries and update parts meant: UTF-8 names, "\" between folders.
struct Script {
  std::vector<std::string> outFiles;
  package::UpdateScript update;
};

std::string EntryOf(std::string relative) {
  std::replace(relative.begin(), relative.end(), '/', '\\');
  return relative;
}

std::string Plural(size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

// A name that starts its line, as written there: what trimming would take,
// and a leading "%" that could make it read as a key or end the section,
// escaped.
std::string LineStart(const std::string& name) {
  std::string line = name;
  if (!line.empty() && line[0] == '%') line.replace(0, 1, "&PERCENT;");
  if (!line.empty() && line[0] == ' ') line.replace(0, 1, "&SPACE;");
  return line;
}

// The lines of each part, as the script holds them.
std::string LineOf(const std::string& name) { return LineStart(name); }
std::string LineOf(const package::FileProof& f) {
  return std::to_string(f.size) + " " + DigestHex(f.sha256) + " " + f.name;
}
std::string LineOf(const package::ProductFile& f) {
  return DigestHex(f.oldSha256) + " " + DigestHex(f.newSha256) + " " + f.name;
}
const std::string& NameOf(const std::string& name) { return name; }
template <class Item>
const std::string& NameOf(const Item& item) {
  return item.name;
}

template <class Item>
std::string Section(const char* key, const std::vector<Item>& items) {
  std::string text = std::string("\r\n") + key + "\r\n";
  for (const Item& item : items) text += "\t" + LineOf(item) + "\r\n";
  return text + package::kSectionEnd + "\r\n";
}

std::string MakeScript(const std::vector<std::string>& head, const Script& s) {
  std::string text;
  for (const std::string& line : head) text += line + "\r\n";
  // "%OutFiles" even when it is empty: under patch type 1 the installer
  // refuses to start without it.
  text += Section(package::kSectionOutFiles, s.outFiles).substr(head.empty() ? 2 : 0);
  if (!s.update.newFolders.empty()) text += Section(package::kSectionNewFolders, s.update.newFolders);
  if (!s.update.removeFiles.empty()) text += Section(package::kSectionRemoveFiles, s.update.removeFiles);
  if (!s.update.removeFolders.empty()) text += Section(package::kSectionRemoveFolders, s.update.removeFolders);
  if (!s.update.productFiles.empty()) text += Section(package::kSectionProductFiles, s.update.productFiles);
  return text;
}

// What the installer is asked to do with a name, for the messages.
struct Act {
  const char* verb;  // "write this file"
  const char* noun;  // "file"
};
const Act kWrite{"write this file", "file"}, kRemove{"remove this file", "file"},
    kMakeFolder{"make this folder", "folder"}, kRemoveFolder{"remove this folder", "folder"};

// Whether the installer can act on the name and a line of the script carry
// it; when not, says why against path.
bool Usable(const std::string& name, bool startsLine, const std::string& path, const Act& act, Diagnostics& diag) {
  ScriptText cp932;
  if (!ConvertScript(name, path, diag, cp932)) return false;
  const std::string reason = UnsafeEntryReason(cp932.cp932);
  if (!reason.empty()) {
    diag.Error(path, 0, std::string("the installer cannot ") + act.verb + ": " + reason);
    return false;
  }
  if (TTinyCnf::Unescape(startsLine ? LineStart(name) : name) != name) {
    diag.Error(path, 0, std::string("the ") + act.noun + " name \"" + name + "\" cannot be written as a script entry");
    return false;
  }
  return true;
}

bool IsProgram(const std::string& name) {
  const std::string ending = name.size() < 4 ? std::string() : name.substr(name.size() - 4);
  return AnsiCompareText(ending, ".exe") == 0 || AnsiCompareText(ending, ".dll") == 0;
}

Sha256Digest DigestOf(const std::string& path, uint64_t size) { return PayloadSource(path, size).Sha256(); }

// A few files both versions have, each with both digests: small programs
// first, then other small files, smallest first, then by name. An empty file
// tells nothing, and a name the script cannot carry is passed over.
std::vector<package::ProductFile> ProductFiles(const FolderChanges& c, const FoldersRequest& r) {
  std::vector<const FilePair*> candidates;
  for (const auto* list : {&c.changed, &c.unchanged})
    for (const FilePair& p : *list)
      if (p.oldSize != 0 && p.newSize != 0) candidates.push_back(&p);
  const auto rank = [](const FilePair* p) {
    const uint64_t size = std::max(p->oldSize, p->newSize);
    return std::make_tuple(size > kSmallFile, !IsProgram(p->newRelative), size, p->newRelative);
  };
  std::sort(candidates.begin(), candidates.end(),
            [&rank](const FilePair* a, const FilePair* b) { return rank(a) < rank(b); });
  std::ostringstream unheard;
  Diagnostics quiet(unheard);
  std::vector<package::ProductFile> chosen;
  for (const FilePair* p : candidates) {
    if (chosen.size() == kProductFileCount) break;
    package::ProductFile file;
    file.name = EntryOf(p->newRelative);
    if (!Usable(file.name, false, p->newRelative, kWrite, quiet)) continue;
    file.oldSha256 = DigestOf(r.oldDir + "/" + p->oldRelative, p->oldSize);
    file.newSha256 = DigestOf(r.newDir + "/" + p->newRelative, p->newSize);
    chosen.push_back(file);
  }
  return chosen;
}

// Every name of the package checked, every one that fails reported.
bool MakeParts(const FolderChanges& c, const FoldersRequest& r, Diagnostics& diag, Script& s) {
  bool usable = true;
  std::vector<std::string> written;
  for (const FilePair& p : c.changed) written.push_back(p.newRelative);
  written.insert(written.end(), c.added.begin(), c.added.end());
  std::sort(written.begin(), written.end());
  for (const std::string& relative : written) {
    s.outFiles.push_back(EntryOf(relative));
    usable = Usable(s.outFiles.back(), true, r.newDir + "/" + relative, kWrite, diag) && usable;
  }
  for (const std::string& relative : c.newFolders) {
    s.update.newFolders.push_back(EntryOf(relative));
    usable = Usable(s.update.newFolders.back(), true, r.newDir + "/" + relative, kMakeFolder, diag) && usable;
  }
  for (const std::string& relative : c.removedFolders) {
    s.update.removeFolders.push_back(EntryOf(relative));
    usable = Usable(s.update.removeFolders.back(), true, r.oldDir + "/" + relative, kRemoveFolder, diag) && usable;
  }
  for (const OldFile& f : c.removed) {
    package::FileProof proof;
    proof.name = EntryOf(f.relative);
    proof.size = f.size;
    const std::string path = r.oldDir + "/" + f.relative;
    if (!Usable(proof.name, false, path, kRemove, diag)) {
      usable = false;
      continue;
    }
    if (Interrupted()) throw IoError(path, "interrupted; nothing written");
    proof.sha256 = DigestOf(path, f.size);
    s.update.removeFiles.push_back(proof);
  }
  if (usable) s.update.productFiles = ProductFiles(c, r);
  return usable;
}

// The first item read back otherwise than it was meant: its name is one the
// script cannot carry.
template <class Item>
bool SameItems(const std::vector<Item>& meant, std::vector<Item> read, const std::string& file, Diagnostics& diag) {
  for (size_t i = 0; i < meant.size(); ++i) {
    std::string utf8;
    if (i < read.size() && Cp932ToUtf8(NameOf(read[i]), utf8)) {
      Item item = read[i];
      if constexpr (std::is_same_v<Item, std::string>) item = utf8;
      else item.name = utf8;
      if (LineOf(item) == LineOf(meant[i])) continue;
    }
    diag.Error(file, 0, "the name \"" + NameOf(meant[i]) + "\" cannot be written as a script entry");
    return false;
  }
  if (read.size() == meant.size()) return true;
  diag.Error(file, 0, "the script does not read back as it was written");
  return false;
}

// Reads the script back as the packer and the installer will, and compares
// every part with what was meant: a name the script cannot carry, or parts
// the installer would refuse, are caught here, not on a user's machine.
bool ReadsBack(const std::string& script, const Script& meant, const std::string& file, Diagnostics& diag) {
  ScriptText text;
  if (!ConvertScript(script, file, diag, text)) return false;
  TStringList lines, list;
  lines.SetText(text.cp932.data(), text.cp932.size());
  const TTinyCnf cnf(lines);
  package::UpdateScript update;
  const std::string fault = package::ReadUpdateScript(cnf, update);
  if (!fault.empty()) {
    diag.Error(file, 0, "the installer would refuse the update parts made: " + PrintableCp932(fault));
    return false;
  }
  if (!cnf.GetList(package::kSectionOutFiles, list)) list.Clear();
  std::vector<std::string> outFiles;
  for (int i = 0; i < list.Count(); ++i) outFiles.push_back(list[i]);
  return SameItems(meant.outFiles, outFiles, file, diag) &&
         SameItems(meant.update.newFolders, update.newFolders, file, diag) &&
         SameItems(meant.update.removeFiles, update.removeFiles, file, diag) &&
         SameItems(meant.update.removeFolders, update.removeFolders, file, diag) &&
         SameItems(meant.update.productFiles, update.productFiles, file, diag);
}

// The template's lines, as UTF-8, without the parts the folders make; and
// where each one stands in the template (from 1).
bool TemplateLines(const std::string& path, Diagnostics& diag, std::vector<std::string>& lines,
                   std::vector<int>& numbers) {
  ScriptText text;
  std::string utf8;
  try {
    if (!ConvertScript(ReadAll(FileSource(path)), path, diag, text)) return false;
  } catch (const IoError& e) {
    diag.Error(e.Path(), 0, e.Detail());
    return false;
  }
  if (!Cp932ToUtf8(text.cp932, utf8)) return false;
  TStringList split;
  split.SetText(utf8.data(), utf8.size());
  bool inSection = false;
  for (int i = 0; i < split.Count(); ++i) {
    const std::string& line = split[i];
    const bool made = std::any_of(std::begin(kMadeSections), std::end(kMadeSections),
                                  [&line](const char* key) { return AnsiCompareText(line, key) == 0; });
    if (!inSection && made) inSection = true;
    else if (inSection && line == package::kSectionEnd) inSection = false;
    else if (!inSection) lines.push_back(line), numbers.push_back(i + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back(), numbers.pop_back();
  return true;
}

std::vector<std::string> SkeletonLines() {
  // The shortcut is left empty: the packer refuses the package until the
  // author names it.
  return {"*PatchType", "\t1", "", "*LinkPath", "\t", "", "*Caption", "\t", "", "*GameTitle", "\t", "", "*Version", "\t"};
}

bool EmptyOrAbsent(const std::string& dir) {
  std::error_code ec;
  const fs::path path = fs::u8path(dir);
  if (!fs::exists(path, ec)) return true;
  return fs::is_directory(path, ec) && fs::is_empty(path, ec);
}

// Takes back what a package that failed half-way left: the folder it made,
// or what it put into the empty one it was given.
class Undo {
public:
  explicit Undo(const std::string& dir) : FDir(fs::u8path(dir)) {
    std::error_code ec;
    FExisted = fs::exists(FDir, ec);
  }
  ~Undo() {
    if (FKept) return;
    std::error_code ec;
    if (!FExisted) {
      fs::remove_all(FDir, ec);
      return;
    }
    for (auto it = fs::directory_iterator(FDir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
    }
  }
  Undo(const Undo&) = delete;
  Undo& operator=(const Undo&) = delete;
  void Keep() { FKept = true; }

private:
  fs::path FDir;
  bool FExisted = false;
  bool FKept = false;
};

void CopyFiles(const std::vector<std::string>& relatives, const std::string& from, const std::string& to) {
  for (const std::string& relative : relatives) {
    const fs::path target = fs::u8path(to + "/" + relative);
    if (Interrupted()) throw IoError(target.u8string(), "interrupted; nothing written");
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (!ec) fs::copy_file(fs::u8path(from + "/" + relative), target, ec);
    if (ec) throw IoError(target.u8string(), "cannot copy the file there: " + ec.message());
  }
}

void WriteText(const std::string& path, const std::string& text) {
  File file;
  if (!File::CreateNew(path, file)) throw IoError(path, "exists already");
  file.Append(text.data(), text.size());
  file.Close();
}

// Names a few, and how many more there are.
std::string SomeOf(const std::vector<std::string>& names) {
  constexpr size_t kNamed = 3;
  std::string text;
  for (size_t i = 0; i < names.size() && i < kNamed; ++i) text += (i ? ", " : "") + names[i];
  if (names.size() > kNamed) text += " and " + std::to_string(names.size() - kNamed) + " more";
  return text;
}

bool HasLine(const std::vector<std::string>& lines, const char* key) {
  return std::any_of(lines.begin(), lines.end(), [key](const std::string& l) { return AnsiCompareText(l, key) == 0; });
}

}  // namespace

std::string WrittenSummary(const MadePackage& made) {
  const FolderChanges& c = made.changes;
  return std::to_string(c.changed.size()) + " changed and " + std::to_string(c.added.size()) + " added " +
         (c.changed.size() + c.added.size() == 1 ? "file" : "files") + "; " + Plural(c.newFolders.size(), "folder") +
         " to create, " + Plural(c.removed.size(), "file") + " and " + Plural(c.removedFolders.size(), "folder") +
         " to remove, " + Plural(made.productFiles, "product file");
}

std::string RemovedSummary(const FolderChanges& c) {
  if (c.removed.empty() && c.removedFolders.empty()) return std::string();
  std::vector<std::string> names;
  for (const OldFile& f : c.removed) names.push_back(f.relative);
  names.insert(names.end(), c.removedFolders.begin(), c.removedFolders.end());
  std::string what = Plural(c.removed.size(), "file");
  if (!c.removedFolders.empty()) what += " and " + Plural(c.removedFolders.size(), "folder");
  return "the installer removes " + what + " that the new version no longer has: " + SomeOf(names);
}

int WritePackageFromFolders(const FoldersRequest& r, Diagnostics& diag, MadePackage& made) {
  FolderChanges& changes = made.changes;
  if (!EmptyOrAbsent(r.packageDir)) {
    diag.Error(r.packageDir, 0, "--diff writes a new package folder: this one exists and is not empty");
    return kExitUsage;
  }
  try {
    if (!CompareFolders(r.oldDir, r.newDir, diag, changes)) return kExitRefused;
    std::vector<std::string> head = SkeletonLines();
    if (!r.templateScript.empty() && !(head.clear(), TemplateLines(r.templateScript, diag, head, made.templateLines)))
      return kExitRefused;
    made.productRoot = HasLine(head, package::kKeyProductRoot);
    if (!changes.Any()) {
      diag.Error(r.newDir, 0, "no file or folder was changed, added or removed since \"" + r.oldDir +
                                  "\": there is nothing to patch");
      return kExitRefused;
    }
    const std::string scriptPath = r.packageDir + "/script.txt";
    Script script;
    if (!MakeParts(changes, r, diag, script) || !ReadsBack(MakeScript(head, script), script, scriptPath, diag))
      return kExitRefused;
    made.productFiles = script.update.productFiles.size();
    Undo undo(r.packageDir);
    fs::create_directories(fs::u8path(r.packageDir + "/files"));
    std::vector<std::string> written;
    for (const FilePair& p : changes.changed) written.push_back(p.newRelative);
    written.insert(written.end(), changes.added.begin(), changes.added.end());
    CopyFiles(written, r.newDir, r.packageDir + "/files");
    WriteText(scriptPath, MakeScript(head, script));
    undo.Keep();
    return kExitOk;
  } catch (const IoError& e) {
    diag.Error(e.Path(), 0, e.Detail());
    return kExitUsage;
  } catch (const fs::filesystem_error& e) {
    diag.Error(e.path1().u8string(), 0, e.code().message());
    return kExitUsage;
  }
}

int MakePackageFromFolders(const FoldersRequest& r, std::ostream& out, Diagnostics& diag) {
  MadePackage made;
  const int status = WritePackageFromFolders(r, diag, made);
  if (status != kExitOk) return status;
  const FolderChanges& changes = made.changes;
  out << "wrote " << r.packageDir << ": " << WrittenSummary(made) << "\n";
  const std::string removed = RemovedSummary(changes);
  if (!removed.empty()) out << removed << "\n";
  if (!made.productRoot)
    out << "if the program the shortcut names is not in the product's top folder, add \"*ProductRoot\" to script.txt\n";
  out << (r.templateScript.empty() ? "fill in script.txt's values and add background.bmp, then " : "add background.bmp, then ")
      << "pack it with: pelkorpack --from " << r.oldDir << " " << r.packageDir << "\n";
  return kExitOk;
}

}  // namespace pack
