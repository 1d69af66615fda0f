// The packer's checks of a package whose script is the input, in a package
// folder with a picture and a few payload files. Whatever the packer accepts
// must be what the installer can use: a code page 932 script without NULs
// that reads back as what the author wrote, a "*LinkPath", and a payload for
// every non-empty "%OutFiles" entry under a safe name.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "package/PackageFormat.h"
#include "package/Ttinycnf.h"
#include "platform/Classes.h"
#include "platform/SysUtils.h"
#include "tests/fuzz/targets/FuzzCheck.h"
#include "tools/pack/package/Diagnostics.h"
#include "tools/pack/package/EntryName.h"
#include "tools/pack/package/PackageReader.h"
#include "tools/pack/os/Platform.h"
#include "tools/pack/package/ScriptEncoding.h"

namespace fs = std::filesystem;
using namespace pack;

namespace {

// A 2 x 1 picture: the packer only warns that it is not 600 x 300.
const char kPicture[] =
    "BM\x3e\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x02\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0\x08\0\0\0"
    "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x01\x02\x03\x04\x05\x06\0\0";

fs::path& Folder() {
  static fs::path folder;
  return folder;
}

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void RemoveFolder() {
  std::error_code ec;
  fs::remove_all(Folder(), ec);
}

// files/ holds what the seeds and the dictionary name, a Japanese name
// (UTF-8 on disk, code page 932 in the script), a folder in the place of a
// file, and a file no entry names.
void MakePackageFolder() {
  // The script is rewritten for every input: in memory (tmpfs) when there is
  // one, since a disk file system flushes every truncated file.
  const char* tmpdir = std::getenv("TMPDIR");
  std::error_code ec;
  const fs::path base = tmpdir && *tmpdir ? tmpdir : fs::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
  Folder() = base / ("pelkor-fuzz-validate-" + std::to_string(::getpid()));
  RemoveFolder();
  Write(Folder() / "background.bmp", std::string(kPicture, sizeof kPicture - 1));
  Write(Folder() / "files" / "update.dat", "payload");
  Write(Folder() / "files" / "sub" / "a.bin", "");
  Write(Folder() / "files" / u8"サンプル.dat", "kana");
  Write(Folder() / "files" / "Data" / "x.txt", "x");
  std::atexit(RemoveFolder);
}

bool HasNoErrorsReported(const std::string& report) { return report.find(": error: ") == std::string::npos; }

void CheckAccepted(const std::string& raw, const Package& package) {
  const std::string& cp932 = package.script.cp932;
  FUZZ_CHECK(cp932.find('\0') == std::string::npos);
  size_t bad = 0;
  FUZZ_CHECK(IsCp932(cp932, bad));
  switch (package.script.encoding) {
    case ScriptEncoding::Ascii:
    case ScriptEncoding::Cp932: FUZZ_CHECK(cp932 == raw); break;
    case ScriptEncoding::Utf8:
    case ScriptEncoding::Utf8WithBom: {
      std::string back;
      FUZZ_CHECK(Cp932ToUtf8(cp932, back));
      FUZZ_CHECK(back == (package.script.encoding == ScriptEncoding::Utf8 ? raw : raw.substr(3)));
      break;
    }
  }

  // The installer's reading of the same bytes.
  TStringList lines;
  lines.SetText(cp932.data(), cp932.size());
  const TTinyCnf cnf(lines);
  std::string linkPath;
  FUZZ_CHECK(cnf.GetValue(package::kKeyLinkPath, linkPath) && !linkPath.empty());
  TStringList entries;
  if (!cnf.GetList(package::kSectionOutFiles, entries)) {
    std::string type;
    FUZZ_CHECK(!cnf.GetValue(package::kKeyPatchType, type) ||
               StrToIntDef(type, package::kPatchTypeResource) != package::kPatchTypeResource);
    FUZZ_CHECK(package.payloads.empty());
    return;
  }
  size_t next = 0;
  for (int i = 0; i < entries.Count(); ++i) {
    if (entries[i].empty()) continue;
    FUZZ_CHECK(UnsafeEntryReason(entries[i]).empty());
    FUZZ_CHECK(next < package.payloads.size() && package.payloads[next].index == i);
    FUZZ_CHECK(fs::is_regular_file(fs::u8path(package.payloads[next].path)));
    ++next;
  }
  FUZZ_CHECK(next == package.payloads.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakePackageFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string raw = fuzz::Bytes(data, size);
  const fs::path script = Folder() / "script.txt";
  Write(script, raw);
  std::ostringstream report;
  Diagnostics diag(report);
  Package package;
  const PackagePaths paths{script.u8string(), (Folder() / "background.bmp").u8string(), (Folder() / "files").u8string()};
  const bool accepted = ReadPackage(paths, diag, package);
  FUZZ_CHECK(accepted == (diag.Errors() == 0));
  FUZZ_CHECK(accepted == HasNoErrorsReported(report.str()));
  if (accepted) CheckAccepted(raw, package);
  return 0;
}
