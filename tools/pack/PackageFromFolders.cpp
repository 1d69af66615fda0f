/*
 * Builds a --diff package folder from an old and a new version of a product. CompareFolders walks
 * both trees and compares the files byte by byte. Entries turns the changed and added paths into
 * installer-form entries and checks each one, and EntriesReadBack parses the generated script as
 * the packer will, to prove that every name survives. Only when all of this passes does
 * MakePackageFromFolders create files/, copy the files and write script.txt, so a refused run
 * creates nothing. The script's head comes from a template, with its own "%OutFiles" section
 * dropped, or else from a skeleton of empty keys.
 */
#include "tools/pack/PackageFromFolders.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include "package/PackageFormat.h"
#include "package/Ttinycnf.h"
#include "platform/Classes.h"
#include "platform/SysUtils.h"
#include "tools/pack/ByteSource.h"
#include "tools/pack/EntryName.h"
#include "tools/pack/Packer.h"
#include "tools/pack/Platform.h"
#include "tools/pack/ScriptEncoding.h"

namespace fs = std::filesystem;

namespace pack {
namespace {

constexpr size_t kBlock = 1u << 20;

// Relative path (by the file system's rule for equal names) -> relative path.
std::map<std::string, std::string> FilesBelow(const std::string& dir) {
  // The map is ordered by FileNameKey, and emplace keeps the first file found when two names give
  // one key.
  const fs::path root = fs::u8path(dir);
  std::error_code ec;
  if (!fs::is_directory(root, ec)) throw IoError(dir, "not a folder");
  std::map<std::string, std::string> files;
  // An error code stops the loop instead of throwing; the check after the loop turns it into an
  // IoError.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Folders and other entries that are not regular files are skipped; only files take part in
    // the comparison.
    if (!it->is_regular_file(ec)) continue;
    // The generic form uses '/' between folders on every system, as FolderChanges promises.
    const std::string relative = it->path().lexically_relative(root).generic_u8string();
    files.emplace(FileNameKey(relative), relative);
  }
  if (ec) throw IoError(dir, "cannot read the folder: " + ec.message());
  return files;
}

bool SameBytes(const std::string& a, const std::string& b) {
  const FileSource x(a), y(b);
  // Files of different sizes differ without a single read.
  if (x.Size() != y.Size()) return false;
  std::vector<char> p(kBlock), q(kBlock);
  for (uint64_t at = 0; at < x.Size(); at += kBlock) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(x.Size() - at, kBlock));
    x.ReadAt(at, p.data(), n);
    y.ReadAt(at, q.data(), n);
    // Compares only the n bytes read, so the stale tail of a buffer after a short last block is
    // ignored.
    if (!std::equal(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n), q.begin())) return false;
  }
  return true;
}

// The entry as a script line: what trimming would take, and a leading "%"
// that could make it read as a key or end the section, escaped.
std::string EntryLine(const std::string& entry) {
  std::string line = entry;
  // Only the first character can make a line read as a key or the section's end, so only it is
  // escaped: "%x" becomes "&PERCENT;x".
  if (!line.empty() && line[0] == '%') line.replace(0, 1, "&PERCENT;");
  // A leading blank would be trimmed when the script is read, so it is written as "&SPACE;"; this
  // test runs after the "%" test, which has already changed line[0] to '&' in that case.
  if (!line.empty() && line[0] == ' ') line.replace(0, 1, "&SPACE;");
  // Entries are written indented with a tab under the section header.
  return "\t" + line;
}

// The template's lines, as UTF-8, without its "%OutFiles" section.
bool TemplateLines(const std::string& path, Diagnostics& diag, std::vector<std::string>& lines) {
  ScriptText text;
  std::string utf8;
  try {
    // ConvertScript reports its own errors; an IoError from reading the template becomes one
    // diagnostic against its path.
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
    // The header is matched ignoring case but the end marker exactly; both markers and the lines
    // between them are dropped.
    if (!inSection && AnsiCompareText(line, package::kSectionOutFiles) == 0) inSection = true;
    else if (inSection && line == package::kSectionEnd) inSection = false;
    else if (!inSection) lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return true;
}

// Carries the keys a script needs, in this order, with empty values except a patch type of 1.
std::vector<std::string> SkeletonLines() {
  // The shortcut is left empty: the packer refuses the package until the
  // author names it.
  return {"*PatchType", "\t1", "", "*LinkPath", "\t", "", "*Caption", "\t", "", "*GameTitle", "\t", "", "*Version", "\t"};
}

std::string MakeScript(const std::vector<std::string>& head, const std::vector<std::string>& entries) {
  std::string text;
  for (const std::string& line : head) text += line + "\r\n";
  // A blank line separates head and section only when there is a head.
  text += std::string(head.empty() ? "" : "\r\n") + package::kSectionOutFiles + "\r\n";
  for (const std::string& entry : entries) text += EntryLine(entry) + "\r\n";
  return text + package::kSectionEnd + "\r\n";
}

// Reads the script back as the packer and the installer will, and compares
// its entries with the ones meant: a name the script cannot carry is caught
// here, not on a user's machine.
bool EntriesReadBack(const std::string& script, const std::vector<std::string>& entries, const std::string& file,
                     Diagnostics& diag) {
  ScriptText text;
  // The script is UTF-8; ConvertScript gives the code page 932 text the packer would see.
  if (!ConvertScript(script, file, diag, text)) return false;
  TStringList lines, list;
  lines.SetText(text.cp932.data(), text.cp932.size());
  // A list count other than the number of entries means some entry line was lost or split when
  // read back.
  if (!TTinyCnf(lines).GetList(package::kSectionOutFiles, list) || list.Count() != static_cast<int>(entries.size()))
    return false;
  for (int i = 0; i < list.Count(); ++i) {
    std::string utf8;
    // Each entry read back is converted to UTF-8 and must equal the name meant, byte for byte.
    if (!Cp932ToUtf8(list[i], utf8) || utf8 != entries[static_cast<size_t>(i)]) {
      diag.Error(file, 0, "the file name \"" + entries[static_cast<size_t>(i)] + "\" cannot be written as a script entry");
      return false;
    }
  }
  return true;
}

// Entries in the installer's form ("\" between folders), each one checked.
bool Entries(const FolderChanges& changes, const std::string& newDir, Diagnostics& diag,
             std::vector<std::string>& entries) {
  // Checking goes on after a bad entry, so one run reports every unusable name.
  bool usable = true;
  std::vector<std::string> all = changes.changed;
  all.insert(all.end(), changes.added.begin(), changes.added.end());
  // The merged list is sorted, so the script lists entries by path whether they were changed or
  // added.
  std::sort(all.begin(), all.end());
  for (std::string entry : all) {
    const std::string path = newDir + "/" + entry;
    std::replace(entry.begin(), entry.end(), '/', '\\');
    ScriptText cp932;
    // Converting the entry alone proves it can be written in code page 932; a failure is reported
    // by ConvertScript against the new file's path.
    if (!ConvertScript(entry, path, diag, cp932)) {
      usable = false;
      continue;
    }
    const std::string reason = UnsafeEntryReason(cp932.cp932);
    if (!reason.empty()) {
      diag.Error(path, 0, "the installer cannot write this file: " + reason);
      usable = false;
    }
    // An unsafe entry is still kept; the false result makes the caller refuse the package.
    entries.push_back(entry);
  }
  return usable;
}

// A missing path counts as usable, and so does an existing empty folder; an existing file does
// not.
bool EmptyOrAbsent(const std::string& dir) {
  std::error_code ec;
  const fs::path path = fs::u8path(dir);
  if (!fs::exists(path, ec)) return true;
  return fs::is_directory(path, ec) && fs::is_empty(path, ec);
}

void CopyFiles(const std::vector<std::string>& relatives, const std::string& from, const std::string& to) {
  for (const std::string& relative : relatives) {
    const fs::path target = fs::u8path(to + "/" + relative);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    // The copy runs only when the folders were made; copy_file with default options fails when the
    // target exists.
    if (!ec) fs::copy_file(fs::u8path(from + "/" + relative), target, ec);
    if (ec) throw IoError(target.u8string(), "cannot copy the file there: " + ec.message());
  }
}

void WriteText(const std::string& path, const std::string& text) {
  File file;
  // CreateNew fails when the file is already there, so an existing script is never overwritten.
  if (!File::CreateNew(path, file)) throw IoError(path, "exists already");
  file.Append(text.data(), text.size());
  file.Close();
}

}  // namespace

FolderChanges CompareFolders(const std::string& oldDir, const std::string& newDir) {
  // Both trees are listed before any comparison; an unreadable folder throws before anything is
  // compared.
  const auto before = FilesBelow(oldDir), after = FilesBelow(newDir);
  FolderChanges changes;
  // Files are matched by key, not by exact path, so a file whose name differs only in a way
  // FileNameKey ignores counts as the same file.
  for (const auto& [key, relative] : after) {
    const auto old = before.find(key);
    if (old == before.end())
      changes.added.push_back(relative);
    else if (!SameBytes(oldDir + "/" + old->second, newDir + "/" + relative))
      changes.changed.push_back(relative);
  }
  for (const auto& [key, relative] : before)
    if (!after.count(key)) changes.removed.push_back(relative);
  // The lists are sorted by path, because the maps were ordered by key.
  for (auto* list : {&changes.changed, &changes.added, &changes.removed}) std::sort(list->begin(), list->end());
  return changes;
}

int MakePackageFromFolders(const FoldersRequest& r, std::ostream& out, Diagnostics& diag) {
  // This check comes first, so a used folder is refused before either version is read.
  if (!EmptyOrAbsent(r.packageDir)) {
    diag.Error(r.packageDir, 0, "--diff writes a new package folder: this one exists and is not empty");
    return kExitUsage;
  }
  try {
    const FolderChanges changes = CompareFolders(r.oldDir, r.newDir);
    for (const std::string& gone : changes.removed)
      diag.Warning(r.oldDir + "/" + gone, 0, "not in the new version; the installer deletes no file, so users keep it");
    std::vector<std::string> head = SkeletonLines(), entries;
    // With a template, the skeleton is cleared and the template's lines replace it; an unreadable
    // template refuses the package.
    if (!r.templateScript.empty() && !(head.clear(), TemplateLines(r.templateScript, diag, head))) return kExitRefused;
    const std::string scriptPath = r.packageDir + "/script.txt";
    // Checked after the removed files are warned about and the template is read, so those messages
    // still appear.
    if (changes.changed.empty() && changes.added.empty()) {
      diag.Error(r.newDir, 0, "no file changed or was added since \"" + r.oldDir + "\": there is nothing to patch");
      return kExitRefused;
    }
    // The script is built the same way as the one written later, so the names checked are the
    // names written.
    if (!Entries(changes, r.newDir, diag, entries) || !EntriesReadBack(MakeScript(head, entries), entries, scriptPath, diag))
      return kExitRefused;
    // files/ is created only after every check has passed; this overload throws filesystem_error
    // on failure.
    fs::create_directories(fs::u8path(r.packageDir + "/files"));
    CopyFiles(changes.changed, r.newDir, r.packageDir + "/files");
    CopyFiles(changes.added, r.newDir, r.packageDir + "/files");
    WriteText(scriptPath, MakeScript(head, entries));
    out << "wrote " << r.packageDir << ": " << changes.changed.size() << " changed and " << changes.added.size()
        << " added files in files/, their entries in script.txt"
        << (changes.removed.empty() ? "" : "; " + std::to_string(changes.removed.size()) + " removed (above)") << "\n"
        << (r.templateScript.empty() ? "fill in script.txt's values and add background.bmp, then " : "add background.bmp, then ")
        << "pack it with: pelkorpack --from " << r.oldDir << " " << r.packageDir << "\n";
    return kExitOk;
  } catch (const IoError& e) {
    diag.Error(e.Path(), 0, e.Detail());
    return kExitUsage;
  } catch (const fs::filesystem_error& e) {
    // filesystem_error comes from create_directories; path1 is the folder it could not make.
    diag.Error(e.path1().u8string(), 0, e.code().message());
    return kExitUsage;
  }
}

}  // namespace pack
