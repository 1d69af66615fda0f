// Files of the simulated machine, looked up in its file store (SimFileSystem.h).
#include "platform/Files.h"

#include "platform/sim/SimFileSystem.h"

bool FileExists(const std::string& path) {
  const sim::SimEntry* e = sim::FindEntry(path);
  return e != nullptr && !e->folder;
}
