/*
 * Sets up the console and interrupts, then runs the packer on the arguments.
 */
#include <iostream>

#include "tools/pack/cli/Packer.h"
#include "tools/pack/os/Platform.h"

int main(int argc, char** argv) {
  pack::PrepareConsole();
  pack::CatchInterrupts();
  return pack::RunPacker(pack::ProgramArguments(argc, argv), std::cout, std::cerr);
}
