/*
 * POSIX console hooks: a terminal test on stderr, the arguments without argv[0], and no console
 * setup.
 */
#include <unistd.h>

#include "tools/pack/Platform.h"

namespace pack {

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void PrepareConsole() {}

}  // namespace pack
