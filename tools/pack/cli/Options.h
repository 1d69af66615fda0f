// The packer's command line.
#pragma once
#include <string>
#include <vector>

#include "tools/pack/payload/PayloadEncoder.h"
#include "tools/pack/pe/Stubs.h"

namespace pack {

struct Options {
  std::string packageDir;
  std::string script;      // default <package-dir>/script.txt
  std::string background;  // default <package-dir>/background.bmp (--background, --picture)
  std::string files;       // default <package-dir>/files
  std::string output;      // default <name of package-dir>.exe
  std::string stub;        // a stub file instead of a built-in installer
  StubArch arch = StubArch::I686;
  bool archGiven = false;
  bool payloadSums = true;  // record every payload's size and CRC-32
  bool compress = true;     // false: every payload stored as it is (--raw)
  int level = kDefaultLevel;
  bool levelGiven = false;
  std::string from;         // the product as users have it: deltas against it
  std::string to;           // the product's new version: the package made from it and from (--to)
  bool help = false;
  bool version = false;
  bool list = false;       // show what the installer carries
  bool verify = false;     // check the installer against its recorded sums
  std::string installer;   // the one looked at by --list or --verify
  bool diff = false;       // make a package folder from two versions
  std::string oldDir, newDir;  // --diff's folders; the package folder is packageDir
};

// False with a message for the user when the command line is not usable.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);
// Fills in the paths the user left out; false with a message when it cannot.
bool ResolvePaths(Options& options, std::string& error);

// The installer's default name: the folder's, with ".exe", in the current
// folder.
std::string OutputNamedAfter(const std::string& dir);

std::string HelpText();

}  // namespace pack
