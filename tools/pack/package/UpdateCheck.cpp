/*
 * Checks a package script's update parts when it is packed, reporting each problem at the line
 * that causes it. CheckUpdateParts first lets package::ReadUpdateScript read the parts as the
 * installer would, and FaultLine places any refusal on a line. Only when reading succeeds does it
 * build one ByKey map per part, keyed by EntryKey and holding each name's part and line, and hand
 * all five maps to PlanChecker. PlanChecker compares the maps with each other, using Find for an
 * exact name and FolderOf for the nearest enclosing folder. Each conflict is reported at the line
 * of the name it concerns, with the other part's line named in the text.
 */
#include "tools/pack/package/UpdateCheck.h"

#include <map>

#include "package/EntryName.h"
#include "package/PackageFormat.h"
#include "package/Ttinycnf.h"
#include "package/UpdateScript.h"
#include "platform/SysUtils.h"
#include "tools/pack/package/ScriptEncoding.h"

namespace pack {
namespace {

// Script names are code page 932; PrintableCp932 makes them readable inside a UTF-8 message.
std::string Quoted(const std::string& cp932) { return "\"" + PrintableCp932(cp932) + "\""; }

// The line a fault of package::ReadUpdateScript names: it starts
// `<part>: "<entry>": `. The first line of the part that holds the entry,
// or for a name given twice the second; the part's own line when the entry
// cannot be told, 0 when not even the part can.
int FaultLine(const TStringList& lines, const std::string& fault) {
  // For `%NewFolders: "a\b": named twice`, open finds the first `: "` and close the last `": `.
  // That gives the part "%NewFolders" and the entry a\b.
  const size_t open = fault.find(": \""), close = fault.rfind("\": ");
  if (open == std::string::npos || close == std::string::npos || close < open + 2) return 0;
  const std::string part = fault.substr(0, open), entry = fault.substr(open + 3, close - open - 3);
  const int k = KeyLine(lines, part);
  if (k < 0) return 0;
  // For a part whose name starts with '*', no entry is searched for. The fault points at the line
  // after the part's own when the script has one, and at the part's own line otherwise.
  if (part[0] == '*') return k + 1 < lines.Count() ? k + 2 : k + 1;
  const bool twice = fault.size() >= 11 && fault.compare(fault.size() - 11, 11, "named twice") == 0;
  int first = 0;
  // Scans the part's lines until kSectionEnd, compared without case, matching each line after Trim
  // and TTinyCnf::Unescape.
  for (int i = k + 1; i < lines.Count() && AnsiCompareText(lines[i], package::kSectionEnd) != 0; ++i) {
    if (TTinyCnf::Unescape(Trim(lines[i])) != entry) continue;
    // A plain fault takes the first matching line. A "named twice" fault takes the second and
    // falls back to the first when only one line matches.
    if (!twice || first != 0) return i + 1;
    first = i + 1;
  }
  // When no line matches, the part's own line is blamed.
  return first != 0 ? first : k + 1;
}

// One name of a part, where the script has it.
struct Named {
  const char* part;
  int line;
  std::string name;  // code page 932
};

using ByKey = std::map<std::string, Named>;

// The part's entries by key; the entries were read whole, so entry i stands
// on the i-th line after the part's own.
ByKey Part(const char* part, const std::vector<std::string>& names, const TStringList& lines) {
  ByKey byKey;
  const int k = KeyLine(lines, part);
  // The part's 0-based index is k, so its own line is k + 1 and entry i stands on line k + 2 + i.
  // When two names share a key, emplace keeps the first.
  for (size_t i = 0; i < names.size(); ++i)
    byKey.emplace(package::EntryKey(names[i]), Named{part, k + 2 + static_cast<int>(i), names[i]});
  return byKey;
}

// Where the other part names it: `"%NewFolders", line 12`.
std::string Where(const Named& n) { return "\"" + std::string(n.part) + "\", line " + std::to_string(n.line); }

// The folders a name lies in, by key, the nearest last.
std::vector<std::string> FoldersAbove(const std::string& key) {
  // Every prefix of the key's components except the whole name, joined with backslashes: the
  // components x, y, z give x and then x\y.
  std::vector<std::string> folders;
  std::string at;
  const std::vector<std::string> parts = package::EntryComponents(key);
  for (size_t i = 0; i + 1 < parts.size(); ++i) folders.push_back(at += (i ? "\\" : "") + parts[i]);
  return folders;
}

const Named* Find(const ByKey& part, const std::string& key) {
  const auto it = part.find(key);
  return it == part.end() ? nullptr : &it->second;
}

// The nearest folder of part that the name lies in.
const Named* FolderOf(const ByKey& folders, const std::string& key) {
  const std::vector<std::string> above = FoldersAbove(key);
  // Walks from the nearest folder outwards, so the innermost named folder is the one reported.
  for (auto it = above.rbegin(); it != above.rend(); ++it)
    if (const Named* folder = Find(folders, *it)) return folder;
  return nullptr;
}

class PlanChecker {
public:
  // Holds only references to file and diag, so it must not outlive them; CheckUpdateParts uses it
  // within a single expression.
  PlanChecker(const std::string& file, Diagnostics& diag) : FFile(file), FDiag(diag) {}

  void Check(const ByKey& written, const ByKey& removed, const ByKey& products, const ByKey& newFolders,
             const ByKey& removedFolders) {
    // A name that is a file in one part (written, removed or product) and a folder in another (new
    // or removed) gets one fault for each such pairing.
    for (const ByKey* files : {&written, &removed, &products})
      for (const auto& [key, file] : *files)
        for (const ByKey* folders : {&newFolders, &removedFolders})
          if (const Named* folder = Find(*folders, key))
            Fault(file, "is a file here and a folder too (" + Where(*folder) +
                            "): the installer does not turn one into the other");
    for (const auto& [key, file] : removed) {
      if (const Named* w = Find(written, key))
        Fault(file, "is also written (" + Where(*w) + "): the installer cannot both write and remove a file");
      if (const Named* folder = FolderOf(newFolders, key))
        Fault(file, "lies in " + Quoted(folder->name) + ", a folder the patch creates (" + Where(*folder) +
                        "): the old version cannot have it");
    }
    // A removed folder is first compared with the new folders by exact name. Only when it is not
    // itself created is an enclosing new folder looked for, so one name gets at most one of these
    // two faults.
    for (const auto& [key, gone] : removedFolders) {
      if (const Named* made = Find(newFolders, key))
        Fault(gone, "is also created (" + Where(*made) + "): a folder is either made or removed");
      else if (const Named* folder = FolderOf(newFolders, key))
        Fault(gone, "lies in " + Quoted(folder->name) + ", a folder the patch creates (" + Where(*folder) +
                        "): the old version cannot have it");
    }
    for (const auto& [key, file] : written)
      if (const Named* folder = FolderOf(removedFolders, key))
        Fault(file, "is written into " + Quoted(folder->name) + ", which the patch removes (" + Where(*folder) +
                        "): the folder would keep the file and never be removed");
    for (const auto& [key, file] : products) {
      const std::string must = ": a product file tells the product's folder only when both versions have it";
      // A product file gets at most one fault from this chain: removal is checked first, then an
      // enclosing new folder, then an enclosing removed folder.
      if (const Named* r = Find(removed, key)) Fault(file, "is removed by the patch (" + Where(*r) + ")" + must);
      else if (const Named* folder = FolderOf(newFolders, key))
        Fault(file, "lies in " + Quoted(folder->name) + ", which only the new version has (" + Where(*folder) + ")" + must);
      else if (const Named* gone = FolderOf(removedFolders, key))
        Fault(file, "lies in " + Quoted(gone->name) + ", which only the old version has (" + Where(*gone) + ")" + must);
    }
  }

private:
  void Fault(const Named& n, const std::string& why) {
    // Every message starts with the part and the quoted name and is reported at that name's own
    // line.
    FDiag.Error(FFile, n.line, "\"" + std::string(n.part) + "\": " + Quoted(n.name) + " " + why);
  }

  const std::string& FFile;
  Diagnostics& FDiag;
};

}  // namespace

// Returns the first match as a 0-based index; callers add 1 or more to turn it into a line number.
int KeyLine(const TStringList& lines, const std::string& key) {
  for (int i = 0; i < lines.Count(); ++i)
    if (AnsiCompareText(lines[i], key) == 0) return i;
  return -1;
}

void CheckUpdateParts(const std::string& file, const TStringList& lines, const TTinyCnf& cnf,
                      const std::vector<ScriptEntry>& written, Diagnostics& diag) {
  package::UpdateScript u;
  const std::string fault = package::ReadUpdateScript(cnf, u);
  // A refusal stops the check here, because the later checks need the parts that ReadUpdateScript
  // fills in.
  if (!fault.empty()) {
    diag.Error(file, FaultLine(lines, fault), "the installer would refuse this: " + PrintableCp932(fault));
    return;
  }
  ByKey writtenByKey;
  // Written names arrive with their own lines from the caller; for a repeated key, the first name
  // is kept.
  for (const ScriptEntry& e : written)
    writtenByKey.emplace(package::EntryKey(e.name), Named{package::kSectionOutFiles, e.line, e.name});
  std::vector<std::string> productNames;
  for (const package::ProductFile& p : u.productFiles) productNames.push_back(p.name);
  std::vector<std::string> removedNames;
  for (const package::FileProof& f : u.removeFiles) removedNames.push_back(f.name);
  PlanChecker(file, diag)
      .Check(writtenByKey, Part(package::kSectionRemoveFiles, removedNames, lines),
             Part(package::kSectionProductFiles, productNames, lines),
             Part(package::kSectionNewFolders, u.newFolders, lines),
             Part(package::kSectionRemoveFolders, u.removeFolders, lines));
}

}  // namespace pack
