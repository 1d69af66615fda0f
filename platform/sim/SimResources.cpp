/*
 * Keeps test-set resource bytes keyed by (type, name) in one process-wide store, and counts each
 * lookup by name, found or not, for ResourceOpenCount.
 */
#include "platform/sim/SimResources.h"

#include <map>

#include "platform/Resources.h"

namespace {
struct Store {
  std::map<std::pair<std::string, std::string>, std::string> resources;  // (type, name) -> bytes
  std::map<std::string, int> opens;
};
Store& TheStore() {
  static Store s;
  return s;
}
}  // namespace

namespace sim {
void ClearResources() { TheStore() = Store(); }
void SetResource(const std::string& name, const std::string& type, const std::string& bytes) {
  TheStore().resources[{type, name}] = bytes;
}
void RemoveResource(const std::string& name, const std::string& type) { TheStore().resources.erase({type, name}); }
int ResourceOpenCount(const std::string& name) {
  auto it = TheStore().opens.find(name);
  return it == TheStore().opens.end() ? 0 : it->second;
}
}  // namespace sim

// On success data and size describe the store's own string, not a copy; on failure neither is
// written.
bool FindModuleResource(const std::string& name, const std::string& type, const void** data, size_t* size) {
  Store& s = TheStore();
  // Counted before the search, so a missing resource still adds one.
  ++s.opens[name];
  auto it = s.resources.find({type, name});
  if (it == s.resources.end()) return false;
  *data = it->second.data();
  *size = it->second.size();
  return true;
}
