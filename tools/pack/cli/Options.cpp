/*
 * Turns the command line into Options and settles which mode it asks for: packing a package
 * folder, --list or --verify of one installer, --diff of three folders, or --from with --to.
 * ParseOptions reads flags itself and valued options through kOptionRules and Match. It then hands
 * the leftover positional arguments to the check for the chosen mode. ResolvePaths fills the
 * script, picture, payload folder and output from the package folder. OutputNamedAfter and
 * HelpText give the default installer name and the usage text.
 */
#include "tools/pack/cli/Options.h"

#include <filesystem>

namespace pack {
namespace {

// One valued option: its spellings and the Options member its value is written to.
struct OptionRule {
  const char* shortName;
  const char* longName;
  std::string Options::*target;  // null for switches handled apart
};

// Match tries these rules in order. --background and --picture share one member, so whichever
// comes later on the command line wins. -a and -l have no member and are handed to SetArch and
// SetLevel by their long name.
const OptionRule kOptionRules[] = {
    {"-s", "--script", &Options::script},   {"-b", "--background", &Options::background},
    {"-f", "--files", &Options::files},     {"-o", "--output", &Options::output},
    {nullptr, "--stub", &Options::stub},    {"-a", "--arch", nullptr},
    {nullptr, "--from", &Options::from},    {"-l", "--level", nullptr},
    {nullptr, "--to", &Options::to},        {nullptr, "--picture", &Options::background},
};

bool SetLevel(const std::string& value, Options& options, std::string& error) {
  int level = 0;
  // Only decimal digits are taken, and accumulation stops once the value passes kMaxLevel, so a
  // long run of digits cannot overflow int. "19" gives 1 and then 19, while "-3" or "1.5" give -1
  // and are refused with the value quoted.
  for (char c : value) {
    if (c < '0' || c > '9' || level > kMaxLevel) {
      level = -1;
      break;
    }
    level = level * 10 + (c - '0');
  }
  if (level < kMinLevel || level > kMaxLevel) {
    error = "--level takes a number from " + std::to_string(kMinLevel) + " to " + std::to_string(kMaxLevel) +
            ", not '" + value + "'";
    return false;
  }
  options.level = level;
  // levelGiven tells a given --level from the default; TakeInstaller, TakeFolders and CheckStorage
  // refuse it alongside other modes, --raw or --no-checksums.
  options.levelGiven = true;
  return true;
}

bool SetArch(const std::string& value, Options& options, std::string& error) {
  if (value == "i686") {
    options.arch = StubArch::I686;
  } else if (value == "x86_64") {
    options.arch = StubArch::X86_64;
  } else {
    error = "--arch takes i686 or x86_64, not '" + value + "'";
    return false;
  }
  // Only these two exact spellings count; archGiven lets ParseOptions refuse --arch beside --stub.
  options.archGiven = true;
  return true;
}

// Matches "--name value", "--name=value" and "-n value"; value is then set.
const OptionRule* Match(const std::vector<std::string>& args, size_t& i, std::string& value, std::string& error) {
  const std::string& arg = args[i];
  for (const OptionRule& rule : kOptionRules) {
    const std::string longName = rule.longName;
    // The "=" form works for long names only and matches by prefix. "--level=5" gives "5", and
    // "--level=" gives "", which ParseOptions refuses. "--tox" matches no rule because the prefix
    // includes "=".
    if (arg.compare(0, longName.size() + 1, longName + "=") == 0) {
      value = arg.substr(longName.size() + 1);
      return &rule;
    }
    if (arg == longName || (rule.shortName && arg == rule.shortName)) {
      // The separate form takes the next argument whatever it looks like, so "-o --raw" names an
      // output file "--raw". The option is refused when no argument is left.
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return nullptr;
      }
      value = args[++i];
      return &rule;
    }
  }
  error = "unknown option '" + arg + "'";
  return nullptr;
}

// --list and --verify look at one installer and take nothing else.
bool TakeInstaller(const std::vector<std::string>& positional, Options& options, std::string& error) {
  const std::string mode = options.list ? "--list" : "--verify";
  // A default Options holds the default of payloadSums, so --no-checksums counts as given exactly
  // when the value differs from it.
  const Options plain;
  // Only the first failing check is reported, in this order: both modes, a foreign option, --to
  // without --from, then the installer count.
  if (options.list && options.verify) {
    error = "--list and --verify exclude each other";
  } else if (!options.script.empty() || !options.background.empty() || !options.files.empty() ||
             !options.output.empty() || !options.stub.empty() || options.archGiven ||
             options.payloadSums != plain.payloadSums || !options.compress || options.levelGiven ||
             (!options.from.empty() && !options.verify) || (!options.to.empty() && !options.verify)) {
    error = mode + (options.verify ? " takes an installer and no other option but --from and --to"
                                   : " takes an installer and no other option");
  } else if (options.verify && !options.to.empty() && options.from.empty()) {
    error = "--verify --to NEW_DIR needs --from OLD_DIR: the version it is applied to";
  } else if (positional.size() != 1) {
    error = mode + " takes one installer, not " + std::to_string(positional.size());
  } else {
    options.installer = positional[0];
    return true;
  }
  return false;
}

// --diff reads two folders and writes a third; it takes a template script.
bool TakeFolders(const std::vector<std::string>& positional, Options& options, std::string& error) {
  // Only the first failing check is reported. --script is not among the options checked, so a
  // template passes through.
  const Options plain;
  if (options.list || options.verify) {
    error = "--diff excludes --list and --verify";
  } else if (!options.background.empty() || !options.files.empty() || !options.output.empty() ||
             !options.stub.empty() || options.archGiven || options.payloadSums != plain.payloadSums ||
             !options.compress || options.levelGiven || !options.from.empty() || !options.to.empty()) {
    error = "--diff takes no option but --script";
  } else if (positional.size() != 3) {
    error = "--diff takes three folders (OLD_DIR NEW_DIR PACKAGE_DIR), not " + std::to_string(positional.size());
  } else {
    options.oldDir = positional[0];
    options.newDir = positional[1];
    options.packageDir = positional[2];
    return true;
  }
  return false;
}

// --from and --to make the package from the two versions themselves and
// pack it: they take what packing takes, but no package folder or payload
// folder.
bool TakeVersions(const std::vector<std::string>& positional, Options& options, std::string& error) {
  // Called only when --to was given. Packing options other than --files pass through, and whether
  // a template and picture are present is not checked here.
  if (options.from.empty()) {
    error = "--to NEW_DIR needs --from OLD_DIR, the version users have now";
  } else if (!positional.empty()) {
    error = "--from OLD_DIR --to NEW_DIR take no package folder (" + positional[0] +
            "): the package is made from the two versions";
  } else if (!options.files.empty()) {
    error = "--to takes no --files: the files are the ones NEW_DIR changed or added";
  } else {
    return true;
  }
  return false;
}

// Without the record the installer cannot tell how a payload is stored, so
// --no-checksums stores every payload raw; --raw makes no delta either.
bool CheckStorage(const Options& options, std::string& error) {
  const char* excluded = nullptr;
  // Only the first excluded pair found is reported: "--raw --no-checksums --level 5" names
  // --no-checksums and --level. --raw together with --no-checksums passes.
  if (!options.payloadSums && options.levelGiven) excluded = "--no-checksums and --level";
  else if (!options.payloadSums && !options.from.empty()) excluded = "--no-checksums and --from";
  else if (!options.compress && options.levelGiven) excluded = "--raw and --level";
  else if (!options.compress && !options.from.empty()) excluded = "--raw and --from";
  if (excluded) error = std::string(excluded) + " exclude each other";
  return excluded == nullptr;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
  std::vector<std::string> positional;
  bool optionsEnded = false;
  // Arguments are read left to right, and a later valued option overwrites an earlier one. The
  // mode checks run only after all are read, so options may come before or after the positional
  // arguments.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument, one not starting with '-', a lone "-", and everything after "--" are
    // positional, so "--" lets a folder named "-x" be given.
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      positional.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h" || arg == "--help") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--no-checksums") {
      options.payloadSums = false;
    } else if (arg == "--diff") {
      options.diff = true;
    } else if (arg == "--raw") {
      options.compress = false;
    } else if (arg == "--list") {
      options.list = true;
    } else if (arg == "--verify") {
      options.verify = true;
    } else {
      std::string value;
      const OptionRule* rule = Match(args, i, value, error);
      if (!rule) return false;
      // An empty value is refused here for every valued option, whether it came from "--to=" or
      // from an empty next argument.
      if (value.empty()) {
        error = std::string(rule->longName) + " needs a value";
        return false;
      }
      // A rule with a member gets the value as is; the two without one are --level and --arch,
      // told apart by long name.
      if (rule->target) {
        options.*(rule->target) = value;
      } else if (!(std::string(rule->longName) == "--level" ? SetLevel(value, options, error)
                                                             : SetArch(value, options, error))) {
        return false;
      }
    }
  }
  // --help and --version skip every mode check, so they succeed alongside any options that parsed
  // and any positional arguments.
  if (options.help || options.version) return true;
  // Modes are tried in this order: --diff, then --list or --verify, then --to. A run with --diff
  // and --list is therefore refused by TakeFolders.
  if (options.diff) return TakeFolders(positional, options, error);
  if (options.list || options.verify) return TakeInstaller(positional, options, error);
  // A --from/--to run passes with no positional argument, so packageDir stays empty while the
  // stub, arch and storage checks still apply.
  if (!options.to.empty() && !TakeVersions(positional, options, error)) return false;
  if (positional.size() > 1) {
    error = "one package folder at most, not " + std::to_string(positional.size());
    return false;
  }
  if (!positional.empty()) options.packageDir = positional[0];
  if (!options.stub.empty() && options.archGiven) {
    error = "--stub and --arch exclude each other";
    return false;
  }
  return CheckStorage(options, error);
}

bool ResolvePaths(Options& options, std::string& error) {
  const std::string dir = options.packageDir;
  // Without a package folder all three inputs must be given. With one, each missing input defaults
  // to a fixed name inside it, e.g. "pkg" gives "pkg/script.txt", "pkg/background.bmp" and
  // "pkg/files".
  if (dir.empty() && (options.script.empty() || options.background.empty() || options.files.empty())) {
    error = "no package folder given (or give --script, --background and --files)";
    return false;
  }
  if (options.script.empty()) options.script = dir + "/script.txt";
  if (options.background.empty()) options.background = dir + "/background.bmp";
  if (options.files.empty()) options.files = dir + "/files";
  if (options.output.empty()) {
    if (dir.empty()) {
      error = "no output file given (-o)";
      return false;
    }
    options.output = OutputNamedAfter(dir);
  }
  return true;
}

// The folder's last component names the installer, relative to the current folder: "build/v2"
// gives "v2.exe". A trailing separator, "." or ".." leaves no usable name, so the last folder of
// the absolute path is used. "build/v2/" gives "v2.exe", and "." in /home/u gives "u.exe". A root
// such as "/" has no name and gives "pelkorPatch.exe".
std::string OutputNamedAfter(const std::string& dir) {
  const std::filesystem::path folder = std::filesystem::u8path(dir).lexically_normal();
  std::string name = folder.filename().u8string();
  if (name.empty() || name == "." || name == "..")
    name = std::filesystem::absolute(folder).lexically_normal().parent_path().filename().u8string();
  return (name.empty() ? std::string("pelkorPatch") : name) + ".exe";
}

std::string HelpText() {
  // Every option this text names is one ParseOptions accepts; an option added to kOptionRules or
  // to the flags needs its own line here too.
  return R"(Usage: pelkorpack [options] <package-dir>
       pelkorpack --list INSTALLER.exe
       pelkorpack --verify [--from OLD_DIR [--to NEW_DIR]] INSTALLER.exe
       pelkorpack --diff [--script TEMPLATE] OLD_DIR NEW_DIR PACKAGE_DIR
       pelkorpack --from OLD_DIR --to NEW_DIR --script TEMPLATE [--picture FILE]
                  [-o INSTALLER.exe] [options]

Builds a patch installer: a copy of the generic installer with the package in
its resources. The package folder holds
  script.txt        the script (UTF-8 with or without BOM, or code page 932)
  background.bmp    the window picture, a Windows bitmap of 600 x 300 pixels
  files/            the payload files, at the paths that "%OutFiles" names

Options:
  -s, --script FILE       the script, instead of <package-dir>/script.txt
  -b, --background FILE   the picture, instead of <package-dir>/background.bmp
      --picture FILE      the same
  -f, --files DIR         the payload folder, instead of <package-dir>/files
  -o, --output FILE       the installer to write (default: <package-dir name>.exe
                          in the current folder); an existing file is replaced
  -a, --arch ARCH         the built-in installer to use: i686 (default, the one
                          to ship) or x86_64
      --stub FILE         write into this installer instead of a built-in one
                          (a package it already carries is replaced)
  -l, --level N           the zstd level payloads are compressed with, 1 to 22
                          (default 19); a payload that does not shrink is stored
                          as it is
      --raw               store every payload as it is, compressing none
      --from OLD_DIR      the product as users have it now: a payload whose file
                          is there at its entry's path travels as a delta against
                          it when that is smaller (both files at most 256 MiB).
                          The installer then patches only that exact old file.
      --no-checksums      record no payload checksums: the installer then writes
                          its payloads unchecked, like one of an older packer
                          (implies --raw)
      --version           show the version and the built-in installers
  -h, --help              show this text

Looking inside a built installer (i686 or x86_64, signed or not):
      --list              show its script (as UTF-8), caption, patch type, link
                          path, and each output entry with its resource number,
                          how it is stored (raw, zstd, delta), its stored and
                          final size, CRC-32 and SHA-256, and for a delta the old
                          file it patches (size and SHA-256)
      --verify            check every payload against its recorded sizes and
                          sums (compressed ones decoded; of a delta, what can be
                          checked without its old file; with --from OLD_DIR,
                          decoded against it), and the PE checksum: exit status
                          0 when all is intact, 1 with an error naming each
                          damaged payload; with --from OLD_DIR --to NEW_DIR
                          also the installer's own engine, on a simulated
                          machine, applied to OLD_DIR: the result must be
                          NEW_DIR exactly, and each difference is named

Making a package from two versions of the product:
      --diff OLD_DIR NEW_DIR PACKAGE_DIR
                          writes the new folder PACKAGE_DIR: files/ with every
                          file of NEW_DIR that is not in OLD_DIR or differs, and
                          script.txt with their "%OutFiles" entries and the
                          update parts: the folders to create ("%NewFolders"),
                          the files and folders of OLD_DIR to remove
                          ("%RemoveFiles", "%RemoveFolders"), and a few files
                          of both that prove the product's folder
                          ("%ProductFiles"). The other keys come from
                          --script TEMPLATE, or are left for you to fill in.
                          A symbolic link in either folder is an error: it is
                          never followed. Then pack it with --from OLD_DIR.
      --from OLD_DIR --to NEW_DIR
                          all of it at once: the package made from the two
                          folders with --script TEMPLATE's keys and the picture
                          (--picture, or background.bmp beside the template),
                          packed with deltas against OLD_DIR into -o (default:
                          <NEW_DIR name>.exe), and checked as
                          --verify --from OLD_DIR checks it before it is written;
                          the package itself is not kept

Script encoding: a UTF-8 byte-order mark means UTF-8; text of ASCII bytes only
is stored as is; otherwise valid UTF-8 is converted to code page 932, and valid
code page 932 is stored as is. A character code page 932 cannot express is an
error naming its line.

Messages go to stderr, one per line:
  FILE:LINE: error: TEXT     about a line of FILE (lines count from 1)
  FILE: error: TEXT          about FILE as a whole
  pelkorpack: error: TEXT    about nothing in particular
and likewise "warning:". Warnings do not stop the packer; errors do, and then
no installer is written.

Exit status: 0 installer written (perhaps with warnings), 1 package refused,
2 usage or I/O error, or an unusable stub. With --list or --verify: 0 listed,
or intact; 1 damaged, or no installer with a package; 2 usage or I/O error.
)";
}

}  // namespace pack
