/*
 * Writes and reads the patch journal's sealed blocks and names the patch's own files. Each writer
 * builds one block's text and seals it with the SHA-256 of everything before it. Parse splits the
 * bytes at seal lines, checking every seal, then reads the blocks strictly in order: plan, staged,
 * any kept blocks, done. The number of blocks read sets the Record's stage. StagedName, BackupName
 * and OwnFolders derive every path from the record's token and each entry's number, so writer and
 * recovery agree on them without storing them.
 */
#include "app/engine/PatchJournal.h"

#include <set>

#include "package/EntryName.h"
#include "platform/SysUtils.h"

namespace journal {
namespace {

const char kHeader[] = "pelkorPatch journal 4";
const char kSealPrefix[] = "seal ";
const char kEol[] = "\r\n";
const char kByContent[] = "by content";
constexpr size_t kMaxEntries = 1000000;

// Fixed width, most significant digit first: Hex(0x2a, 8) gives "0000002a", and bits above the
// width are dropped.
std::string Hex(uint64_t v, int digits) {
  std::string s(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = "0123456789abcdef"[v & 15u];
  return s;
}

// Two 16-digit fields separated by a space, the shape ParseId reads back.
std::string Id(const FileId& id) { return Hex(id.volume, 16) + ' ' + Hex(id.index, 16); }

// The seal covers written and then the block, so it equals the SHA-256 of every journal byte
// before the seal line, which SplitBlocks recomputes from the bytes before lineStart.
std::string Sealed(const std::string& written, const std::string& block) {
  TSha256 sum;
  sum.Add(written.data(), written.size());
  sum.Add(block.data(), block.size());
  return block + kSealPrefix + DigestHex(sum.Finish()) + kEol;
}

// Few enough names that a new one costs little even where the system reads
// the whole folder for it.
constexpr int kFilesPerFolder = 256;

// Entries whose names share a folder share this staging folder, whose name is set by the token.
std::string StagingFolderOf(const Record& r, const Entry& e) {
  return package::EntryFolder(e.name) + package::kOwnNamePrefix + Hex(r.token, 8);
}

// Buckets of 256 numbers: entries 0 to 255 go in bucket 0, and entry 600 goes in bucket 2.
std::string BucketOf(const Record& r, const Entry& e) {
  return StagingFolderOf(r, e) + '\\' + IntToStr(e.number / kFilesPerFolder);
}

// ---------------------------------------------------------------- reading

// One line's fields, split at single spaces; the name, the last field of an
// entry line, may hold spaces of its own.
std::vector<std::string> Fields(const std::string& line, size_t count) {
  std::vector<std::string> fields;
  size_t start = 0;
  // Splitting stops one field short of count, so the last field keeps the rest of the line, spaces
  // included. A line with too few spaces yields fewer fields, which the callers reject by size.
  while (fields.size() + 1 < count) {
    const size_t space = line.find(' ', start);
    if (space == std::string::npos) break;
    fields.push_back(line.substr(start, space - start));
    start = space + 1;
  }
  fields.push_back(line.substr(start));
  return fields;
}

// Exactly digits lowercase hex digits; uppercase, a sign or a wrong length fails, so only the form
// Hex writes is accepted.
bool ParseHex(const std::string& s, size_t digits, uint64_t& v) {
  if (s.size() != digits) return false;
  v = 0;
  for (char c : s) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    v = v << 4 | static_cast<uint64_t>(d);
  }
  return true;
}

bool ParseDecimal(const std::string& s, uint64_t limit, uint64_t& v) {
  // No sign, no leading zero except in "0" itself, at most 20 digits: each value has one spelling.
  if (s.empty() || s.size() > 20 || (s.size() > 1 && s[0] == '0')) return false;
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // This checks before multiplying, since v*10+d stays within limit exactly when v <=
    // (limit-d)/10. With limit 0x7FFFFFFF, "2147483648" fails on its last digit, because 214748364
    // > 214748363.
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  return true;
}

// The zero identity is a folder's on a server that tells no number.
bool ParseId(const std::string& volume, const std::string& index, FileId& id) {
  return ParseHex(volume, 16, id.volume) && ParseHex(index, 16, id.index);
}

// The blocks of a journal, each without its seal line, once its seal is
// right. A seal line cut short is a block never written; a whole one that
// is wrong is a journal changed since.
bool SplitBlocks(const std::string& bytes, std::vector<std::vector<std::string>>& blocks) {
  size_t pos = 0;
  std::vector<std::string> lines;
  while (pos < bytes.size()) {
    const size_t end = bytes.find(kEol, pos);
    if (end == std::string::npos) return true;  // a line cut short: the last block never was
    const std::string line = bytes.substr(pos, end - pos);
    const size_t lineStart = pos;
    pos = end + 2;
    // Lines without the seal prefix collect into the current block.
    if (line.compare(0, sizeof kSealPrefix - 1, kSealPrefix) != 0) {
      lines.push_back(line);
      continue;
    }
    Sha256Digest seal;
    // One bad seal marks the whole journal damaged, not just its own block.
    if (!ParseDigestHex(line.substr(sizeof kSealPrefix - 1), seal) ||
        !SameDigest(seal, Sha256(bytes.data(), lineStart)))
      return false;
    blocks.push_back(std::move(lines));
    lines.clear();
  }
  // Lines after the last seal never become a block and are dropped.
  return true;
}

// Every name passes CheckEntryName, so a journal cannot name anything outside its folder.
bool SafeName(const std::string& name) {
  return !name.empty() && package::CheckEntryName(name).fault == package::EntryFault::None;
}

bool ParseEntry(const std::string& line, Entry& e) {
  const std::vector<std::string> f = Fields(line, 7);
  uint64_t number = 0;
  // Numbers are kept to int range, so the cast below cannot wrap.
  if (f.size() != 7 || f[0] != "entry" || !ParseDecimal(f[1], 0x7FFFFFFF, number) ||
      !ParseDecimal(f[2], UINT64_MAX, e.newSize))
    return false;
  e.number = static_cast<int>(number);
  // A "-" in the old-size field means no old file, and then both id fields must be "-" as well.
  e.replaces = f[3] != "-";
  if (e.replaces ? !ParseDecimal(f[3], UINT64_MAX, e.oldSize) || !ParseId(f[4], f[5], e.oldId)
                 : f[4] != "-" || f[5] != "-")
    return false;
  e.name = f[6];
  return SafeName(e.name);
}

bool ParseDrop(const std::string& line, Entry& e) {
  const std::vector<std::string> f = Fields(line, 6);
  uint64_t number = 0;
  if (f.size() != 6 || f[0] != "drop" || !ParseDecimal(f[1], 0x7FFFFFFF, number) ||
      !ParseDecimal(f[2], UINT64_MAX, e.oldSize) || !ParseId(f[3], f[4], e.oldId))
    return false;
  e.number = static_cast<int>(number);
  // A drop always had an old file, so it is marked as replacing and is kept and put back as a
  // replaced file is.
  e.replaces = e.drops = true;
  e.name = f[5];
  return SafeName(e.name);
}

// "mkdir <name>" or "rmdir <name>" into folders.
bool ParseFolder(const std::string& line, const char* word, std::vector<std::string>& folders) {
  const std::vector<std::string> f = Fields(line, 2);
  if (f.size() != 2 || f[0] != word || !SafeName(f[1])) return false;
  folders.push_back(f[1]);
  return true;
}

bool ParsePlan(const std::vector<std::string>& lines, Record& r) {
  // The size check comes first, so lines.size() - 3 cannot wrap.
  if (lines.size() < 3 || lines[0] != kHeader || lines.size() - 3 > kMaxEntries) return false;
  const std::vector<std::string> folder = Fields(lines[1], 3);
  const std::vector<std::string> token = Fields(lines[2], 2);
  uint64_t t = 0;
  if (folder.size() != 3 || folder[0] != "folder" || !ParseId(folder[1], folder[2], r.folder) ||
      token.size() != 2 || token[0] != "token" || !ParseHex(token[1], 8, t))
    return false;
  r.token = static_cast<uint32_t>(t);
  size_t first = 3;
  // The by-content line is recognised only directly after the token line.
  r.byContent = lines.size() > first && lines[first] == kByContent;
  if (r.byContent) ++first;
  for (size_t i = first; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // mkdir and rmdir lines are accepted anywhere after the opening lines, among the entries too.
    if (line.compare(0, 6, "mkdir ") == 0) {
      if (!ParseFolder(line, "mkdir", r.newFolders)) return false;
      continue;
    }
    if (line.compare(0, 6, "rmdir ") == 0) {
      if (!ParseFolder(line, "rmdir", r.removeFolders)) return false;
      continue;
    }
    Entry e;
    // Numbers must strictly increase, which also rejects repeats: 3 after 3, or 4 after 5, is
    // damaged. Any other line falls to ParseEntry, which rejects a first field other than "entry".
    if (!(line.compare(0, 5, "drop ") == 0 ? ParseDrop(line, e) : ParseEntry(line, e)) ||
        (!r.entries.empty() && e.number <= r.entries.back().number))
      return false;
    r.entries.push_back(std::move(e));
  }
  return true;
}

bool ParseStaged(const std::vector<std::string>& lines, Record& r) {
  // Exactly one ids line for each entry, in the plan's order, each naming its entry's number.
  if (lines.size() != r.entries.size() + 1 || lines[0] != "staged") return false;
  for (size_t i = 0; i < r.entries.size(); ++i) {
    Entry& e = r.entries[i];
    const std::vector<std::string> f = Fields(lines[i + 1], 4);
    uint64_t number = 0;
    if (f.size() != 4 || f[0] != "ids" || !ParseDecimal(f[1], 0x7FFFFFFF, number) ||
        static_cast<int>(number) != e.number || !ParseId(f[2], f[3], e.newId))
      return false;
  }
  return true;
}

// A copy of an entry's old file, made before its target was swapped.
bool ParseKept(const std::vector<std::string>& lines, Record& r) {
  // A kept block holds exactly one line.
  const std::vector<std::string> f = lines.size() == 1 ? Fields(lines[0], 4) : std::vector<std::string>();
  uint64_t number = 0;
  if (f.size() != 4 || f[0] != "kept" || !ParseDecimal(f[1], 0x7FFFFFFF, number)) return false;
  // The number must name an entry with an old file, and the id must be known. A later kept block
  // for the same number overwrites the earlier id.
  for (Entry& e : r.entries)
    if (e.number == static_cast<int>(number)) return e.replaces && ParseId(f[2], f[3], e.backupId) && e.backupId.Known();
  return false;
}

}  // namespace

// The plan is the first block, so it is sealed against nothing before it.
std::string PlanBlock(const Record& r) {
  std::string b = std::string(kHeader) + kEol;
  b += "folder " + Id(r.folder) + kEol;
  b += "token " + Hex(r.token, 8) + kEol;
  if (r.byContent) b += std::string(kByContent) + kEol;
  for (const Entry& e : r.entries) {
    if (e.drops) {
      b += "drop " + IntToStr(e.number) + ' ' + IntToStr(static_cast<long long>(e.oldSize)) + ' ' + Id(e.oldId);
    } else {
      b += "entry " + IntToStr(e.number) + ' ' + IntToStr(static_cast<long long>(e.newSize)) + ' ';
      // A new file with no old one gets the three "-" fields ParseEntry expects.
      b += e.replaces ? IntToStr(static_cast<long long>(e.oldSize)) + ' ' + Id(e.oldId) : std::string("- - -");
    }
    // The name comes last, so it may hold spaces.
    b += ' ' + e.name + kEol;
  }
  for (const std::string& folder : r.newFolders) b += "mkdir " + folder + kEol;
  for (const std::string& folder : r.removeFolders) b += "rmdir " + folder + kEol;
  return Sealed(std::string(), b);
}

std::string StagedBlock(const Record& r, const std::string& written) {
  std::string b = std::string("staged") + kEol;
  for (const Entry& e : r.entries)
    b += "ids " + IntToStr(e.number) + ' ' + Id(e.newId) + kEol;
  return Sealed(written, b);
}

std::string KeptBlock(const Entry& e, const std::string& written) {
  return Sealed(written, "kept " + IntToStr(e.number) + ' ' + Id(e.backupId) + kEol);
}

std::string DoneBlock(const std::string& written) { return Sealed(written, std::string("done") + kEol); }

Reading Parse(const std::string& bytes, Record& out) {
  std::vector<std::vector<std::string>> blocks;
  // A journal over kMaxBytes is damaged before any hashing.
  if (bytes.size() > kMaxBytes || !SplitBlocks(bytes, blocks)) return Reading::Damaged;
  if (blocks.empty()) {
    // Cut short while the plan was written: nothing else had been made yet.
    const std::string opening = std::string(kHeader) + kEol;
    // With no whole block, the bytes count as this installer's only if they are a prefix of the
    // header line or begin with it.
    const bool ours = bytes.size() < opening.size() ? opening.compare(0, bytes.size(), bytes) == 0
                                                     : bytes.compare(0, opening.size(), opening) == 0;
    return ours ? Reading::Unstarted : Reading::Damaged;
  }
  Record r;
  if (!ParsePlan(blocks[0], r)) return Reading::Damaged;
  // A second block must be the staged block, and its presence alone makes the stage Staged.
  if (blocks.size() >= 2) {
    if (!ParseStaged(blocks[1], r)) return Reading::Damaged;
    r.stage = Stage::Staged;
  }
  size_t next = 2;
  // From the third block on, each is a kept block until one starting with "done". An empty block
  // also ends the loop and is then rejected below.
  for (; next < blocks.size() && !blocks[next].empty() && blocks[next][0] != "done"; ++next)
    if (!ParseKept(blocks[next], r)) return Reading::Damaged;
  if (next < blocks.size()) {
    // "done" must be the last block and hold nothing else.
    if (next + 1 != blocks.size() || blocks[next] != std::vector<std::string>{"done"}) return Reading::Damaged;
    r.stage = Stage::Done;
  }
  // out is changed only when the whole journal reads.
  out = std::move(r);
  return Reading::Read;
}

// Entry 600 is staged as "600.new" in bucket 2 of its folder's staging folder, and its old file's
// second name is "600.old" beside it.
std::string StagedName(const Record& r, const Entry& e) { return BucketOf(r, e) + '\\' + IntToStr(e.number) + ".new"; }

std::string BackupName(const Record& r, const Entry& e) { return BucketOf(r, e) + '\\' + IntToStr(e.number) + ".old"; }

std::vector<std::string> OwnFolders(const Record& r) {
  std::vector<std::string> folders;
  // Keyed by EntryKey, so a folder shared by several entries is listed once. Each staging folder
  // is pushed before its bucket, which keeps the outer folder first.
  std::set<std::string> seen;
  for (const Entry& e : r.entries)
    for (const std::string& folder : {StagingFolderOf(r, e), BucketOf(r, e)})
      if (seen.insert(package::EntryKey(folder)).second) folders.push_back(folder);
  return folders;
}

}  // namespace journal
