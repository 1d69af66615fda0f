// The packer from command line to exit status.
#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace pack {

enum ExitStatus { kExitOk = 0, kExitRefused = 1, kExitUsage = 2 };

// Messages go to err, the help text and the closing summary to out.
int RunPacker(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace pack
