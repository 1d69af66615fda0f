// pelkorpack --list and --verify over any bytes: the support desk points them
// at installers damaged in any way. Neither may fail other than with a
// message (status 1), and an installer --verify finds intact is one --list
// can show.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "tests/fuzz/fakes/MemoryFiles.h"
#include "tests/fuzz/targets/FuzzCheck.h"
#include "tools/pack/package/Diagnostics.h"
#include "tools/pack/cli/Inspection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char path[] = "/fuzz/installer.exe";
  fuzz::PutMemoryFile(path, fuzz::Bytes(data, size));
  std::ostringstream listed, verified, listErrors, verifyErrors;
  pack::Diagnostics listDiag(listErrors), verifyDiag(verifyErrors);
  const int list = pack::ListInstaller(path, listed, listDiag);
  const int verify = pack::VerifyInstaller(path, verified, verifyDiag);
  FUZZ_CHECK(list == 0 || list == 1);
  FUZZ_CHECK(verify == 0 || verify == 1);
  FUZZ_CHECK((list == 1) == (listDiag.Errors() > 0));
  FUZZ_CHECK((verify == 1) == (verifyDiag.Errors() > 0));
  FUZZ_CHECK(verify == 1 || list == 0);
  fuzz::TakeMemoryFile(path);
  FUZZ_CHECK(fuzz::MemoryFileCount() == 0 && fuzz::OpenMemoryFiles() == 0);
  return 0;
}
