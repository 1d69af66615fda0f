/*
 * Reads a package folder's script and background picture and checks both the way the installer
 * will read them, reporting every fault to the Diagnostics instead of stopping at the first.
 * ReadPackage reads the script, converts it to code page 932, and then runs ScriptChecker's steps
 * in a fixed order. CheckKeys sets the patch type that CheckOutFiles consults. CheckOutFiles finds
 * the payload files and records the names and safe entries that CheckUpdate and CheckUnnamedFiles
 * then use. The picture is checked on its own, even when the script could not be read.
 */
#include "tools/pack/package/PackageReader.h"

#include <cctype>
#include <filesystem>
#include <map>
#include <set>

#include "package/PackageFormat.h"
#include "package/Ttinycnf.h"
#include "platform/BitmapFile.h"
#include "platform/SysUtils.h"
#include "tools/pack/os/ByteSource.h"
#include "tools/pack/package/EntryName.h"
#include "tools/pack/os/Platform.h"
#include "tools/pack/package/UpdateCheck.h"

namespace fs = std::filesystem;

namespace pack {
namespace {

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// The size is checked before anything is read, so an oversized file is never loaded; the message
// shows the limit in whole MiB (limit >> 20). An IoError becomes a diagnostic and a false return.
bool ReadSmallFile(const std::string& path, uint64_t limit, const char* what, Diagnostics& diag, std::string& out) {
  try {
    FileSource file(path);
    if (file.Size() > limit) {
      diag.Error(path, 0, std::string("the ") + what + " is " + std::to_string(file.Size()) + " bytes; the packer takes at most " +
                              std::to_string(limit >> 20) + " MiB");
      return false;
    }
    out = ReadAll(file);
    return true;
  } catch (const IoError& e) {
    diag.Error(e.Path(), 0, e.Detail());
    return false;
  }
}

// The comparison ignores case, so "Game.LNK" passes; a path shorter than four characters fails.
bool EndsWithLnk(const std::string& path) {
  return path.size() >= 4 && AnsiCompareText(path.substr(path.size() - 4), ".lnk") == 0;
}

// Keeps the script twice: FLines as raw lines for line numbers, and FCnf as the parsed keys and
// sections. Its public steps must run in the order ReadPackage calls them, because later steps
// read state that earlier ones set.
class ScriptChecker {
public:
  // FCnf is built from its own split of the text, because FLines is declared before it and is only
  // filled in the body.
  ScriptChecker(const PackagePaths& paths, const std::string& text, Diagnostics& diag)
      : FPaths(paths), FDiag(diag), FCnf(Lines(text)) {
    FLines.SetText(text.data(), text.size());
  }

  // A missing caption or title is only a warning; a missing or empty "*LinkPath" is an error,
  // since the installer could not find the product without it.
  void CheckKeys() {
    std::string value;
    if (!FCnf.GetValue(package::kKeyCaption, value))
      Warn(0, "no \"*Caption\" key: the installer's window keeps the caption \"FormMain\"");
    if (!FCnf.GetValue(package::kKeyGameTitle, value))
      Warn(0, "no \"*GameTitle\" key: the folder browser's prompt names no product");
    CheckPatchType();
    if (!FCnf.GetValue(package::kKeyLinkPath, value))
      Error(0, "no \"*LinkPath\" key: the installer would not look for the product's folder");
    else if (value.empty())
      Error(ValueLine(package::kKeyLinkPath), "\"*LinkPath\" is empty: the installer cannot find the product's shortcut");
    else
      CheckLinkPath(value);
  }

  void CheckOutFiles(std::vector<Payload>& payloads) {
    TStringList entries;
    if (!FCnf.GetList(package::kSectionOutFiles, entries)) {
      if (FPatchType == package::kPatchTypeResource)
        Error(0, "no \"%OutFiles\" section: under patch type 1 the installer refuses to start");
      return;
    }
    const int key = KeyLine(FLines, package::kSectionOutFiles);
    // With no terminator, the entries run on to the end of the script, so they are still checked,
    // but a warning is given.
    if (!HasTerminatorAfter(key))
      Warn(key + 1, "\"%OutFiles\" has no \"%%\" line after it: the section runs to the end of the script");
    // A repeated name is only a warning: both entries are still looked up and recorded.
    std::map<std::string, int> seen;
    for (int i = 0; i < entries.Count(); ++i) {
      const std::string& entry = entries[i];
      const int line = key + 2 + i;
      // Empty entries are skipped, but they keep their index, so the line numbers of later entries
      // stay right.
      if (entry.empty()) continue;
      const std::string reason = UnsafeEntryReason(entry);
      if (!reason.empty()) {
        Error(line, "output file " + Quoted(PrintableCp932(entry)) + " is not a safe relative name: " + reason);
        // An unsafe entry is neither looked up nor added to FWritten, so FWritten holds only safe
        // entries.
        continue;
      }
      const auto [first, inserted] = seen.emplace(EntryKey(entry), line);
      if (!inserted)
        Warn(line, Quoted(PrintableCp932(entry)) + " is also named on line " + std::to_string(first->second) +
                       ": the installer writes both, and this later entry's file wins");
      FindPayload(entry, i, line, payloads);
      FWritten.push_back({entry, line});
    }
  }

  // The parts that make the package a whole update, as the installer reads
  // them, and against what "%OutFiles" writes.
  void CheckUpdate() { CheckUpdateParts(FPaths.script, FLines, FCnf, FWritten, FDiag); }

  // Payload files that no entry names: the author most likely misspelt one.
  void CheckUnnamedFiles() const {
    std::error_code ec;
    const fs::path root = fs::u8path(FPaths.files);
    if (!fs::is_directory(root, ec)) return;
    // Kept in a set so that the warnings come out sorted. An error while walking the folder ends
    // the walk quietly.
    std::set<std::string> unnamed;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      const std::string relative = it->path().lexically_relative(root).generic_u8string();
      if (!FNamed.count(FileNameKey(relative))) unnamed.insert(relative);
    }
    for (const std::string& relative : unnamed)
      FDiag.Warning(FPaths.files + "/" + relative, 0, "no \"%OutFiles\" entry names this file; it is not packed");
  }

private:
  static TStringList Lines(const std::string& text) {
    TStringList lines;
    lines.SetText(text.data(), text.size());
    return lines;
  }

  void Error(int line, const std::string& text) { FDiag.Error(FPaths.script, line, text); }
  void Warn(int line, const std::string& text) { FDiag.Warning(FPaths.script, line, text); }
  // The value's line, or the key's own when it is the script's last line.
  int ValueLine(const char* key) const {
    const int k = KeyLine(FLines, key);
    return k + 1 < FLines.Count() ? k + 2 : k + 1;
  }

  // The search starts at the key line itself and ignores case.
  bool HasTerminatorAfter(int key) const {
    for (int i = key; i < FLines.Count(); ++i)
      if (AnsiCompareText(FLines[i], package::kSectionEnd) == 0) return true;
    return false;
  }

  // The installer joins the value to the Programs menu's folder and opens
  // the shortcut there: a path of its own, or a file that is no shortcut,
  // finds nothing on the users' machines.
  void CheckLinkPath(const std::string& value) {
    // This needs value to be non-empty, which CheckKeys ensures before calling.
    const bool drive = value.size() >= 2 && value[1] == ':' && std::isalpha(static_cast<unsigned char>(value[0]));
    if (drive || value[0] == '\\' || value[0] == '/')
      Warn(ValueLine(package::kKeyLinkPath), "\"*LinkPath\" " + Quoted(PrintableCp932(value)) +
                                                 " is absolute: the installer looks for it below the Programs menu, "
                                                 "so give it relative to that menu");
    if (!EndsWithLnk(value))
      Warn(ValueLine(package::kKeyLinkPath), "\"*LinkPath\" " + Quoted(PrintableCp932(value)) +
                                                 " does not end in \".lnk\": the installer opens it as a shortcut");
  }

  // The installer writes files only for patch type 1; the payloads of any
  // other type would be carried for nothing.
  void CheckPatchType() {
    std::string value;
    if (!FCnf.GetValue(package::kKeyPatchType, value)) {
      FPatchType = 0;
      Warn(0, "no \"*PatchType\" key: patch type 0, the installer's start button writes nothing");
      return;
    }
    // A value that is not a number falls back to type 1 and gets no warning; for example, "x"
    // counts as type 1.
    FPatchType = StrToIntDef(value, package::kPatchTypeResource);
    if (FPatchType != package::kPatchTypeResource)
      Warn(ValueLine(package::kKeyPatchType), "patch type " + std::to_string(FPatchType) +
                                                   ": the installer's start button writes nothing (type 1 writes the files)");
  }

  void FindPayload(const std::string& entry, int index, int line, std::vector<Payload>& payloads) {
    std::string relative;
    // Entries are in code page 932; they are turned into UTF-8 with '/' between folders so that
    // they can be found on disk.
    if (!Cp932ToUtf8(entry, relative)) {
      Error(line, "output file name is not valid code page 932");
      return;
    }
    for (char& c : relative)
      if (c == '\\') c = '/';
    // Recorded before the file is looked for, so a missing payload is reported here and not again
    // as an unnamed file.
    FNamed.insert(FileNameKey(relative));
    const std::string path = FPaths.files + "/" + relative;
    std::error_code ec;
    // An error here leaves a status that is neither a folder nor a file, so it is reported as not
    // found.
    const fs::file_status status = fs::status(fs::u8path(path), ec);
    if (fs::is_directory(status)) {
      Error(line, "payload " + Quoted(path) + " is a folder, not a file");
    } else if (!fs::is_regular_file(status)) {
      Error(line, "payload file not found: " + Quoted(path));
    } else {
      const uint64_t size = fs::file_size(fs::u8path(path), ec);
      if (ec)
        Error(line, "payload " + Quoted(path) + ": " + ec.message());
      else if (size > kMaxPayloadBytes)
        Error(line, "payload " + Quoted(path) + " is larger than the 4 GiB a resource can hold");
      else
        payloads.push_back({index, path, size, relative});
    }
  }

  const PackagePaths& FPaths;
  Diagnostics& FDiag;
  TStringList FLines;
  TTinyCnf FCnf;
  int FPatchType = 0;
  std::set<std::string> FNamed;
  std::vector<ScriptEntry> FWritten;  // the safe "%OutFiles" entries
};

void CheckScriptBytes(const std::string& file, const std::string& text, Diagnostics& diag) {
  // Only the first NUL byte is reported, on the line that holds it.
  const size_t nul = text.find('\0');
  if (nul != std::string::npos)
    diag.Error(file, LineOfOffset(text, nul), "a NUL byte: the installer reads the script only up to here");
}

void CheckBackground(const std::string& path, const std::string& bytes, Diagnostics& diag) {
  BitmapImage image;
  const BitmapError e = ParseBitmapFile(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), image);
  if (e != BitmapError::None) {
    diag.Error(path, 0, std::string("not a readable Windows bitmap: ") + DescribeBitmapError(e));
    return;
  }
  // A negative height marks a bitmap stored top-down, so its absolute value is compared. A wrong
  // size is only a warning.
  const int32_t height = image.height < 0 ? -image.height : image.height;
  if (image.width != package::kBackgroundWidth || height != package::kBackgroundHeight)
    diag.Warning(path, 0, "the picture is " + std::to_string(image.width) + " x " + std::to_string(height) +
                              " pixels; the installer's window is 600 x 300 and shows it at its own size from the top-left corner");
}

}  // namespace

bool ReadPackage(const PackagePaths& paths, Diagnostics& diag, Package& out) {
  // Success is judged by whether the error count grew, so errors reported before this call, and
  // any warnings, do not make it fail.
  const int errorsBefore = diag.Errors();
  std::string raw;
  // If the script cannot be read or converted, all the script checks are skipped, but the picture
  // is still checked below.
  if (ReadSmallFile(paths.script, kMaxScriptBytes, "script", diag, raw) &&
      ConvertScript(raw, paths.script, diag, out.script)) {
    CheckScriptBytes(paths.script, out.script.cp932, diag);
    ScriptChecker checker(paths, out.script.cp932, diag);
    checker.CheckKeys();
    checker.CheckOutFiles(out.payloads);
    checker.CheckUpdate();
    checker.CheckUnnamedFiles();
  }
  if (ReadSmallFile(paths.background, kMaxBackgroundBytes, "picture", diag, out.background))
    CheckBackground(paths.background, out.background, diag);
  return diag.Errors() == errorsBefore;
}

}  // namespace pack
