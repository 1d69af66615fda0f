/*
 * Builds an installer straight from two versions of the product. The package is written into a
 * temporary folder named after the output and then packed. Packing may finish only once the packed
 * file is verified against both folders. Within keeps the output out of either folder, and Picture
 * finds the window picture. For as long as an AuthorsFiles object lives, each message names the
 * template or NEW_DIR in place of the temporary package.
 */
#include "tools/pack/cli/InstallerFromFolders.h"

#include <filesystem>
#include <sstream>

#include "tools/pack/cli/Inspection.h"
#include "tools/pack/os/OutputFile.h"
#include "tools/pack/package/PackageFromFolders.h"
#include "tools/pack/cli/Packer.h"
#include "tools/pack/os/Platform.h"

namespace fs = std::filesystem;

namespace pack {
namespace {

// Whether path is dir or lies below it, as they stand on disk.
bool Within(const std::string& path, const std::string& dir) {
  std::error_code ec;
  // Both paths are resolved through what exists on disk, so ".." steps and links into the folder
  // are caught; a path that cannot be resolved counts as outside.
  const fs::path p = fs::weakly_canonical(fs::u8path(path), ec);
  if (ec) return false;
  fs::path d = fs::weakly_canonical(fs::u8path(dir), ec);
  if (ec) return false;
  // A trailing separator leaves an empty last component, so "/a/b/" becomes "/a/b", and
  // "/a/b/x.exe" then matches its components "/", "a", "b" one by one.
  if (d.filename().empty()) d = d.parent_path();
  auto pi = p.begin();
  for (auto di = d.begin(); di != d.end(); ++di, ++pi)
    if (pi == p.end() || *pi != *di) return false;
  return true;
}

// The picture given, or the one beside the template.
std::string Picture(const Options& o) {
  if (!o.background.empty()) return o.background;
  const fs::path beside = fs::u8path(o.script).parent_path() / "background.bmp";
  std::error_code ec;
  return fs::is_regular_file(beside, ec) ? beside.u8string() : std::string();
}

// While it lives, messages about the package made name what the author
// made it from: the template at its own line, a copied file in NEW_DIR.
class AuthorsFiles {
public:
  AuthorsFiles(Diagnostics& diag, const Options& made, const Options& given, const std::vector<int>& templateLines)
      : FDiag(diag) {
    const std::string script = made.script, files = made.files + "/", templatePath = given.script, to = given.to;
    diag.ShowOrigin([=](std::string& file, int& line) {
      if (file == script) {
        file = templatePath;
        line = line >= 1 && static_cast<size_t>(line) <= templateLines.size() ? templateLines[static_cast<size_t>(line - 1)]
                                                                                 : 0;
      } else if (file.compare(0, files.size(), files) == 0) {
        file = to + "/" + file.substr(files.size());
      }
    });
  }
  ~AuthorsFiles() { FDiag.ShowOrigin({}); }
  AuthorsFiles(const AuthorsFiles&) = delete;
  AuthorsFiles& operator=(const AuthorsFiles&) = delete;

private:
  Diagnostics& FDiag;
};

}  // namespace

int MakeInstallerFromFolders(const Options& options, std::ostream& out, std::ostream& err, Diagnostics& diag) {
  const auto usage = [&diag](const std::string& problem) {
    diag.Error(problem + " (see pelkorpack --help)");
    return kExitUsage;
  };
  // Without the template's keys the package could not be packed: the
  // installer needs at least the shortcut that finds the product.
  if (options.script.empty())
    return usage("--to needs --script TEMPLATE, a script that names at least \"*LinkPath\"; "
                 "the parts the two folders make are added to it");
  Options pack = options;
  pack.background = Picture(options);
  if (pack.background.empty())
    return usage("--to needs the window's picture: give --picture FILE, or put background.bmp beside the template");
  pack.output = options.output.empty() ? OutputNamedAfter(options.to) : options.output;
  for (const std::string& dir : {options.from, options.to}) {
    // An output inside either version would be written into a folder it is made from, so it is
    // refused before anything is written.
    if (Within(pack.output, dir)) {
      diag.Error(pack.output, 0, "the installer would be written into \"" + dir + "\", which it is made from: write it elsewhere");
      return kExitUsage;
    }
  }
  const auto notWritten = [&err, &diag](int status) {
    err << "pelkorpack: no installer written (" << diag.Errors() << (diag.Errors() == 1 ? " error" : " errors") << ")\n";
    return status;
  };
  try {
    // Declared before shown, so shown is destroyed first and the message mapping ends while the
    // package folder still exists.
    const TemporaryFolder package(pack.output);
    MadePackage made;
    const int status = WritePackageFromFolders({options.from, options.to, package.Path(), options.script}, diag, made);
    if (status != kExitOk) return notWritten(status);
    out << "made the package from " << options.from << " and " << options.to << ": " << WrittenSummary(made)
        << "\n";
    const std::string removed = RemovedSummary(made.changes);
    if (!removed.empty()) out << removed << "\n";

    pack.to.clear();
    pack.packageDir = package.Path();
    pack.script = package.Path() + "/script.txt";
    pack.files = package.Path() + "/files";
    // Only messages raised from here on are mapped; those of WritePackageFromFolders above keep
    // their own paths.
    const AuthorsFiles shown(diag, pack, options, made.templateLines);
    std::ostringstream verified;
    // The callback decides whether packing succeeds. Its report is held in verified and printed
    // only after a successful pack. On failure, the verdict's lines and the error count go to err.
    const int packed = PackInstaller(pack, out, err, diag, [&](const std::string& written) -> int {
      const VerifyRequest request{written, options.from, options.to, pack.output};
      Verdict verdict;
      const int checked = VerifyInstaller(request, verified, diag, verdict);
      if (checked != kExitOk) {
        err << VerdictLines(request, verdict);
        return notWritten(checked);
      }
      return kExitOk;
    });
    // Said once the installer has its name, after what it holds.
    if (packed == kExitOk) out << verified.str();
    return packed;
  } catch (const IoError& e) {
    // An I/O failure anywhere above is reported against its file and ends the run with the usage
    // or I/O status.
    diag.Error(e.Path(), 0, e.Detail());
    return notWritten(kExitUsage);
  }
}

}  // namespace pack
