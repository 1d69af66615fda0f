/*
 * Keeps one process-wide key that ReadMachineKey hands out; an empty key makes the read fail, and
 * ResetMachineKey restores the built-in default.
 */
#include "platform/MachineKey.h"

#include "platform/sim/SimMachineKey.h"

namespace {

const char kDefaultKey[] = "the simulated machine's own key.";

std::string& TheKey() {
  static std::string key = kDefaultKey;
  return key;
}

}  // namespace

bool ReadMachineKey(std::string& key) {
  if (TheKey().empty()) return false;
  key = TheKey();
  return true;
}

namespace sim {

void SetMachineKey(const std::string& key) { TheKey() = key; }
void ResetMachineKey() { TheKey() = kDefaultKey; }

}  // namespace sim
