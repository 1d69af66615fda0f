// The simulated machine's key: one fixed key unless a test sets another,
// or none at all (a program that is not elevated).
#pragma once
#include <string>

namespace sim {

void SetMachineKey(const std::string& key);  // "" = none to be had
void ResetMachineKey();

}  // namespace sim
