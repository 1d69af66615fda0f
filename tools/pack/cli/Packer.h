// The packer from command line to exit status.
#pragma once
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace pack {

enum ExitStatus { kExitOk = 0, kExitRefused = 1, kExitUsage = 2 };

// Messages go to err, the help text and the closing summary to out.
int RunPacker(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

struct Options;
class Diagnostics;

// Given the installer written in full under a temporary name, before it
// takes its own: any status but kExitOk keeps it from ever taking it.
using BeforeCommit = std::function<int(const std::string& written)>;

// Packs the package options name (its paths resolved) into options.output.
int PackInstaller(const Options& options, std::ostream& out, std::ostream& err, Diagnostics& diag,
                  const BeforeCommit& check = {});

}  // namespace pack
