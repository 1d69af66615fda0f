// The simulated module's resources, set up by tests.
#pragma once
#include <string>

namespace sim {

void ClearResources();
void SetResource(const std::string& name, const std::string& type, const std::string& bytes);
void RemoveResource(const std::string& name, const std::string& type);
// How often a resource was looked up by name since the last ClearResources.
int ResourceOpenCount(const std::string& name);

}  // namespace sim
